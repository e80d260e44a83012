/* the consumer's own program called viewer */
int main(void)
{
    return 0;
}
