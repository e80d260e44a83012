// The docs hold to the project as it is: every command in their shell blocks and inline code
// names a preset, a scripts/ command and argument, a setup group and a CMake target (of the
// preset's own build) that exist, every `ctest -R` pattern selects a case, every link reaches a
// file and a heading that exist, every path, test program, suite, case, setting and script
// option that their prose and tables name is one the project has, and no table cell runs on past
// what a reader takes in. A rename that leaves a doc behind fails here, naming the file and line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "files.h"
#include "patience.h"
#include "subprocess.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace tools;

namespace {

namespace fs = std::filesystem;

// the parts, one after another
std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (const auto part : parts)
        text += part;
    return text;
}

const std::string source = SOURCE;
// the default build, whose cases the docs' patterns are to select
const std::string build = BUILD;

// the docs a reader is sent to, from the project's folder
const std::vector<std::string> docs = [] {
    std::vector<std::string> found = {"README.md", "CONTRIBUTING.md", "tests/README.md"};
    for (const auto &entry : fs::directory_iterator(source + "/docs"))
        if (entry.path().extension() == ".md")
            found.push_back(joined({"docs/", entry.path().filename().string()}));
    std::sort(found.begin(), found.end());
    return found;
}();

// A long table cell is a paragraph that lost its way.
constexpr std::size_t longest_cell = 220;

// What a script takes, from its usage lines ("#   scripts/NAME ..." at its head, or "usage:
// scripts/NAME ..."): the words it takes as they stand, and the placeholders (PRESET, GROUP,
// TARGET, RELEASE, PORT, COMMAND, ARGUMENTS, -DNAME=VALUE) that stand for others.
struct Usage {
    std::set<std::string> words;
    std::set<std::string> placeholders;
};

// One command of a doc: its words, as the shell would split them, and where it stands.
struct Command {
    std::vector<std::string> words;
    int line;
};

bool is_placeholder(const std::string &word)
{
    return word == "-DNAME=VALUE" ||
           (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return std::isupper(c) || c == '_'; }));
}

// What the project has, read from its own files and its default build.
class Project {
public:
    Project()
    {
        const auto presets = nlohmann::json::parse(read_file(source + "/CMakePresets.json"));
        for (const std::string kind :
             {"configurePresets", "buildPresets", "testPresets", "packagePresets", "workflowPresets"})
            for (const auto &preset : presets.value(kind, nlohmann::json::array()))
                if (!preset.value("hidden", false))
                    presets_[kind].insert(preset.at("name").get<std::string>());

        targets_ = targets_in(build);

        for (const auto &entry : fs::directory_iterator(source + "/scripts"))
            if (entry.is_regular_file() && (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none)
                scripts_[joined({"scripts/", entry.path().filename().string()})] = usage_of(entry.path().string());
        groups_ = scripts_.at("scripts/setup").words;

        // every case of the default build, which has every preset's: "Test  #1: NAME  # GetParam() = ..."
        const std::string listed = command_output({"ctest", "--test-dir", build, "-N"}, patience);
        const std::regex listed_case(R"(Test +#\d+: (\S+))");
        for (auto it = std::sregex_iterator(listed.begin(), listed.end(), listed_case); it != std::sregex_iterator();
             ++it)
            cases_.insert((*it)[1]);

        // the cache settings the project defines, and every VIEWER_ name its code, scripts and
        // builds use, the environment's among them: in every file of its own but the docs
        const std::regex option(R"(option\((VIEWER_\w+))"), cached(R"(set\((VIEWER_\w+)[^)]*CACHE)");
        const std::regex named(R"(\bVIEWER_[A-Z0-9_]+)");
        for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            if (it->is_directory() && (name == "build" || name == ".git" || name == "docs")) {
                it.disable_recursion_pending();
                continue;
            }
            // nor this file, whose planted faults name what nothing has
            if (!it->is_regular_file() || it->path().extension() == ".md" || it->path().extension() == ".png" ||
                name == "docs_test.cpp")
                continue;
            const std::string text = read_file(it->path().string());
            for (const std::regex *setting : {&option, &cached})
                for (auto m = std::sregex_iterator(text.begin(), text.end(), *setting); m != std::sregex_iterator();
                     ++m)
                    settings_.insert((*m)[1]);
            for (auto m = std::sregex_iterator(text.begin(), text.end(), named); m != std::sregex_iterator(); ++m)
                names_.insert(m->str());
        }
    }

    const std::set<std::string> &presets(const std::string &kind) const
    {
        static const std::set<std::string> none;
        const auto found = presets_.find(kind);
        return found == presets_.end() ? none : found->second;
    }
    const std::set<std::string> &targets() const { return targets_; }
    // the targets of a preset's build, where it is configured; else the default build's
    std::pair<const std::set<std::string> *, bool> targets_of(const std::string &preset) const
    {
        const std::string folder = joined({source, "/build/", preset});
        if (!fs::exists(folder + "/CMakeCache.txt"))
            return {&targets_, false};
        auto [known, added] = preset_targets_.try_emplace(preset);
        if (added)
            known->second = targets_in(folder);
        return {&known->second, true};
    }
    const std::set<std::string> &cases() const { return cases_; }
    // a cache setting that the project's CMake files define (option() or set(... CACHE))
    bool defines(const std::string &setting) const
    {
        return settings_.count(setting) > 0 || (setting.rfind("CMAKE_", 0) == 0 && setting.rfind("VIEWER_", 0) != 0);
    }
    // a VIEWER_ name that the project's code, scripts or builds use
    bool uses(const std::string &name) const { return names_.count(name) > 0 || settings_.count(name) > 0; }
    const std::map<std::string, Usage> &scripts() const { return scripts_; }
    const std::set<std::string> &groups() const { return groups_; }

    // how many of the default build's cases a `ctest -R` pattern selects, as CTest's own regular
    // expressions read it
    int selected(const std::string &pattern) const
    {
        if (const auto known = selected_.find(pattern); known != selected_.end())
            return known->second;
        const std::string listed = command_output({"ctest", "--test-dir", build, "-N", "-R", pattern}, patience);
        std::smatch total;
        const int count =
            std::regex_search(listed, total, std::regex(R"(Total Tests: (\d+))")) ? std::stoi(total[1]) : 0;
        return selected_[pattern] = count;
    }

private:
    // the targets a build has, as its generator lists them
    static std::set<std::string> targets_in(const std::string &folder)
    {
        std::set<std::string> targets;
        const std::string help = command_output({"cmake", "--build", folder, "--target", "help"}, patience);
        // Makefiles list "... NAME", Ninja "NAME: phony" and the like
        const std::regex target(R"(^(?:\.\.\. ([^ ]+)|([^ :]+): \w+))");
        std::istringstream lines(help);
        for (std::string line; std::getline(lines, line);)
            if (std::smatch m; std::regex_search(line, m, target))
                targets.insert(m[1].matched ? m[1] : m[2]);
        return targets;
    }

    static Usage usage_of(const std::string &script)
    {
        Usage usage;
        const std::string name = "scripts/" + fs::path(script).filename().string();
        const std::regex word(R"(-DNAME=VALUE|--?[A-Za-z][\w-]*|[A-Za-z][\w-]*)");
        std::ifstream in(script);
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find(name + " ");
            const bool usage_line =
                line.rfind("#   " + name, 0) == 0 || line.find("usage: " + name) != std::string::npos;
            if (!usage_line || at == std::string::npos)
                continue;
            // up to the closing quote of an echo, or the comment that explains the line
            std::string rest = line.substr(at + name.size());
            rest = rest.substr(0, std::min(rest.find('"'), rest.find("  ", rest.find_first_not_of(' '))));
            for (auto it = std::sregex_iterator(rest.begin(), rest.end(), word); it != std::sregex_iterator(); ++it)
                (is_placeholder(it->str()) ? usage.placeholders : usage.words).insert(it->str());
        }
        return usage;
    }

    std::map<std::string, std::set<std::string>> presets_;
    std::set<std::string> targets_;
    mutable std::map<std::string, std::set<std::string>> preset_targets_;
    std::set<std::string> cases_, settings_, names_;
    std::map<std::string, Usage> scripts_;
    std::set<std::string> groups_;
    mutable std::map<std::string, int> selected_;
};

// The words of a line of shell, split into commands at &&, ||, ;, | and &, with quotes taken
// off and comments and redirections left out.
std::vector<std::vector<std::string>> shell_commands(const std::string &text)
{
    std::vector<std::vector<std::string>> commands(1);
    std::string word;
    bool in_word = false;
    const auto end_word = [&] {
        if (in_word && !(word.find_first_of("<>") != std::string::npos && word.find('=') == std::string::npos))
            commands.back().push_back(word);
        word.clear();
        in_word = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            const auto close = text.find('\'', i + 1);
            word += text.substr(i + 1, close - i - 1);
            in_word = true;
            i = close == std::string::npos ? text.size() : close;
        } else if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                word += text[i] == '\\' && i + 1 < text.size() ? text[++i] : text[i];
            in_word = true;
        } else if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
            in_word = true;
        } else if (c == '#' && !in_word) {
            break;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            end_word();
        } else if (c == ';' || c == '|' || c == '&') {
            end_word();
            if (c == '&' && i + 1 < text.size() && text[i + 1] == '>')
                continue;
            if (i + 1 < text.size() && text[i + 1] == c)
                ++i;
            commands.emplace_back();
        } else {
            word += c;
            in_word = true;
        }
    }
    end_word();
    std::erase_if(commands, [](const auto &command) { return command.empty(); });
    return commands;
}

bool is_fence(const std::string &line)
{
    return line.rfind("```", 0) == 0;
}

// The commands a doc gives: each line of its shell blocks (with its continuations), and each
// inline code span that starts with a command of the project's or CMake's.
std::vector<Command> commands_in(const std::string &text)
{
    std::vector<Command> found;
    std::istringstream lines(text);
    std::string line;
    std::string shell;
    int number = 0;
    int start = 0;
    bool in_shell = false;
    bool in_other_fence = false;
    const std::regex span("`([^`]+)`");
    const std::regex command_start(R"(^(scripts/|ctest |cmake |cpack |bash \.ci/))");
    const auto add = [&](const std::string &command_line, int at) {
        for (auto &words : shell_commands(command_line))
            found.push_back({std::move(words), at});
    };
    while (std::getline(lines, line)) {
        ++number;
        if (is_fence(line)) {
            if (in_shell || in_other_fence) {
                in_shell = in_other_fence = false;
                continue;
            }
            const std::string language = line.substr(3);
            (language == "sh" || language == "bash" || language == "shell" ? in_shell : in_other_fence) = true;
            continue;
        }
        if (in_other_fence)
            continue;
        if (in_shell) {
            if (shell.empty())
                start = number;
            if (!line.empty() && line.back() == '\\') {
                shell += line.substr(0, line.size() - 1);
                shell += " ";
                continue;
            }
            add(shell + line, start);
            shell.clear();
            continue;
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), span); it != std::sregex_iterator(); ++it)
            if (const std::string code = (*it)[1]; std::regex_search(code, command_start))
                add(code, number);
    }
    return found;
}

// The word after `option` in a command, if it is there.
std::optional<std::string> after(const std::vector<std::string> &words, const std::string &option)
{
    const auto at = std::find(words.begin(), words.end(), option);
    if (at == words.end() || at + 1 == words.end())
        return std::nullopt;
    return *(at + 1);
}

// A doc's word for an argument, as a placeholder or an optional part ("[--as-released]").
std::string bare(std::string word)
{
    std::erase_if(word, [](char c) { return c == '[' || c == ']'; });
    if (word.size() > 3 && word.ends_with("..."))
        word.resize(word.size() - 3);
    return word;
}

// Whether a script takes this argument, as its usage gives its words and placeholders.
bool takes(const Project &project, const Usage &usage, const std::string &argument)
{
    if (usage.words.count(argument) || usage.placeholders.count(argument))
        return true;
    const auto has = [&](const char *placeholder) { return usage.placeholders.count(placeholder) > 0; };
    return has("ARGUMENTS") || has("COMMAND") ||
           (has("PRESET") && project.presets("configurePresets").count(argument)) ||
           (has("GROUP") && project.groups().count(argument)) || (has("TARGET") && project.targets().count(argument)) ||
           (has("RELEASE") && std::regex_match(argument, std::regex("[a-z]+"))) ||
           (has("PORT") && std::regex_match(argument, std::regex("[0-9]+"))) ||
           (has("-DNAME=VALUE") && std::regex_match(argument, std::regex("-D\\w+=.*")));
}

// What is wrong with one command: each fault in a sentence, or none.
std::vector<std::string> faults_of(const Project &project, std::vector<std::string> words)
{
    // what runs the command, and the variables it is given
    while (!words.empty() && (words[0] == "sudo" || words[0] == "env" || words[0] == "exec" || words[0] == "bash" ||
                              std::regex_match(words[0], std::regex(R"(\w+=.*)"))))
        words.erase(words.begin());
    std::vector<std::string> faults;
    if (words.empty())
        return faults;
    const std::string &program = words[0];
    for (const auto &word : words)
        if (std::smatch m; std::regex_search(word, m, std::regex(R"(^-D(VIEWER_\w+)=)")) && !project.defines(m[1]))
            faults.push_back(
                joined({"`", program, "` sets -D", m[1].str(), ", which the project's CMake files do not define"}));
    const auto preset_of = [&](const std::string &kind, const char *what) {
        if (const auto preset = after(words, "--preset"); preset && !project.presets(kind).count(*preset))
            faults.push_back(joined({"`", program, "` names the ", what, " preset \"", *preset,
                                     "\", which CMakePresets.json does not have"}));
    };
    if (program == "cmake") {
        const bool building = std::find(words.begin(), words.end(), "--build") != words.end();
        const bool workflow = std::find(words.begin(), words.end(), "--workflow") != words.end();
        preset_of(workflow   ? "workflowPresets"
                  : building ? "buildPresets"
                             : "configurePresets",
                  workflow   ? "workflow"
                  : building ? "build"
                             : "configure");
        const auto [targets, own] = project.targets_of(after(words, "--preset").value_or("default"));
        if (const auto target = after(words, "--target"); target && !targets->count(*target))
            faults.push_back(
                joined({"`cmake --build` names the target \"", *target, "\", which the build does not have"}));
    } else if (program == "ctest") {
        preset_of("testPresets", "test");
        if (const auto pattern = after(words, "-R"); pattern && project.selected(*pattern) == 0)
            faults.push_back(joined({"`ctest -R '", *pattern, "'` selects no case of the build's"}));
    } else if (program == "cpack") {
        preset_of("packagePresets", "package");
    } else if (program.rfind("scripts/", 0) == 0) {
        const auto script = project.scripts().find(program);
        if (script == project.scripts().end()) {
            faults.push_back(joined({"`", program, "` is no script of the project's"}));
            return faults;
        }
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string argument = bare(words[i]);
            // what scripts/build builds of its preset: the targets of that preset's build
            if (program == "scripts/build" && i > 1 && argument.rfind('-', 0) != 0 && !is_placeholder(argument)) {
                if (const auto [targets, own] = project.targets_of(bare(words[1])); !targets->count(argument))
                    faults.push_back(joined({"`scripts/build ", bare(words[1]), "` builds no target \"", argument, "\"",
                                             own ? "" : " (nor does the default build)"}));
                continue;
            }
            if (!takes(project, script->second, argument))
                faults.push_back(joined({"`", program, "` takes no argument \"", argument, "\""}));
            else if (script->second.placeholders.count("COMMAND") && words[i].find(' ') != std::string::npos)
                for (const auto &inner : shell_commands(words[i]))
                    for (auto &fault : faults_of(project, inner))
                        faults.push_back(std::move(fault));
        }
    }
    return faults;
}

// A heading's anchor, as a forge makes it: lower case, with spaces as hyphens, and every other
// character but letters, digits, hyphens and underscores left out.
std::string anchor_of(const std::string &heading)
{
    std::string anchor;
    for (const unsigned char c : heading)
        if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
            anchor += static_cast<char>(std::tolower(c));
        else if (c == ' ')
            anchor += '-';
    return anchor;
}

// Each line of a doc outside its fenced blocks, with its number.
template <typename Each> void prose_lines(const std::string &text, Each each)
{
    std::istringstream lines(text);
    bool in_fence = false;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (is_fence(line))
            in_fence = !in_fence;
        else if (!in_fence)
            each(line, number);
    }
}

std::set<std::string> anchors_in(const std::string &text)
{
    std::set<std::string> anchors;
    const std::regex heading(R"(^#+ +(.*?) *$)");
    prose_lines(text, [&](const std::string &line, int) {
        if (std::smatch m; std::regex_match(line, m, heading))
            anchors.insert(anchor_of(m[1]));
    });
    return anchors;
}

// The faults of a doc at `root`/`file`, each as "FILE:LINE: what is wrong".
std::vector<std::string> command_faults(const Project &project, const std::string &root, const std::string &file)
{
    std::vector<std::string> faults;
    for (const auto &command : commands_in(read_file(joined({root, "/", file}))))
        for (const auto &fault : faults_of(project, command.words))
            faults.push_back(joined({file, ":", std::to_string(command.line), ": ", fault}));
    return faults;
}

// A block that shows a file's lines names the file after its language, "```nginx web/nginx.conf":
// it shows them all, as they stand, without the file's comments and blank lines.
std::vector<std::string> shown_faults(const std::string &root, const std::string &file)
{
    const auto kept = [](const std::string &text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (const auto start = line.find_first_not_of(' '); start != std::string::npos && line[start] != '#')
                lines.push_back(line);
        return lines;
    };
    std::vector<std::string> faults;
    std::istringstream lines(read_file(joined({root, "/", file})));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::size_t space = line.find(' ');
        if (!is_fence(line) || space == std::string::npos)
            continue;
        const std::string shown_file = line.substr(space + 1), at = joined({file, ":", std::to_string(number), ": "});
        std::string shown;
        for (std::string inner; std::getline(lines, inner) && !is_fence(inner);)
            shown += inner + "\n";
        number += static_cast<int>(std::count(shown.begin(), shown.end(), '\n')) + 1;
        if (!fs::is_regular_file(joined({source, "/", shown_file}))) {
            faults.push_back(joined({at, "`", shown_file, "` names no file"}));
            continue;
        }
        const auto want = kept(read_file(joined({source, "/", shown_file}))), seen = kept(shown);
        const auto [differs, in_file] = std::mismatch(seen.begin(), seen.end(), want.begin(), want.end());
        if (differs != seen.end() || in_file != want.end())
            faults.push_back(joined({at, "the block does not show ", shown_file, "'s lines as they stand: it shows `",
                                     differs == seen.end() ? "(nothing more)" : *differs, "` where the file has `",
                                     in_file == want.end() ? "(nothing more)" : *in_file, "`"}));
    }
    return faults;
}

std::vector<std::string> link_faults(const std::string &root, const std::string &file)
{
    std::vector<std::string> faults;
    const fs::path folder = (fs::path(root) / file).parent_path();
    const std::regex link(R"(\]\(([^)\s]+)\))");
    prose_lines(read_file(joined({root, "/", file})), [&](const std::string &line, int number) {
        // a link inside code is the code's
        const std::string prose = std::regex_replace(line, std::regex("`[^`]*`"), "");
        for (auto it = std::sregex_iterator(prose.begin(), prose.end(), link); it != std::sregex_iterator(); ++it) {
            const std::string to = (*it)[1];
            if (to.find("://") != std::string::npos || to.rfind("mailto:", 0) == 0)
                continue;
            const auto hash = to.find('#');
            const std::string path = to.substr(0, hash);
            const fs::path target = path.empty() ? fs::path(root) / file : folder / path;
            const std::string where = joined({file, ":", std::to_string(number), ": the link to ", to});
            if (!fs::exists(target))
                faults.push_back(
                    joined({where, " names no file: ", fs::proximate(target, root).string(), " is not there"}));
            else if (hash != std::string::npos && !anchors_in(read_file(target.string())).count(to.substr(hash + 1)))
                faults.push_back(joined({where, " names no heading of ", fs::proximate(target, root).string()}));
        }
    });
    return faults;
}

std::vector<std::string> table_faults(const std::string &root, const std::string &file)
{
    std::vector<std::string> faults;
    prose_lines(read_file(joined({root, "/", file})), [&](const std::string &line, int number) {
        if (line.rfind('|', 0) != 0)
            return;
        std::string cell;
        std::istringstream cells(line.substr(1));
        while (std::getline(cells, cell, '|'))
            if (cell.size() > longest_cell)
                faults.push_back(
                    joined({file, ":", std::to_string(number), ": a table cell of ", std::to_string(cell.size()),
                            " characters, which wants to be a paragraph or a list: \"", cell.substr(0, 60), "...\""}));
    });
    return faults;
}

// The names a doc gives in its prose and tables, outside its blocks: each path in backticks is a
// file or folder of the project's (from the project's folder, or from the doc's); each test program
// (NAME_test) is one of tests/; each case (Suite.Case) is one of the build's, and each suite a
// test program's row names is the suite of one; each -DVIEWER_NAME=VALUE sets a setting that
// the project's CMake files define, and each VIEWER_ name is one that its code or builds use; and
// an option given in a span of its own after a script's name is one that the script takes.
std::vector<std::string> name_faults(const Project &project, const std::string &root, const std::string &file)
{
    std::vector<std::string> faults;
    const fs::path folder = (fs::path(root) / file).parent_path();
    const std::regex span("`([^`]+)`");
    const std::regex path(R"(^(\.ci|bench|cmake|dist|docs|scripts|src|tests|tools|web)/[^\s*]*$)");
    const std::regex placeholder("[A-Z]{2,}");
    const std::regex test_case(R"(^[A-Z]\w*(/[A-Z]\w*)?\.[A-Z]\w*(/\w+)?$)");
    const std::regex setting(R"(-D(VIEWER_\w+)=)");
    prose_lines(read_file(joined({root, "/", file})), [&](const std::string &line, int number) {
        const std::string where = joined({file, ":", std::to_string(number), ": "});
        std::vector<std::string> spans;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), span); it != std::sregex_iterator(); ++it)
            spans.push_back((*it)[1]);
        // a table's row of a test program: its suites in the next cell
        std::vector<std::string> cells;
        if (line.rfind('|', 0) == 0) {
            std::istringstream row(line.substr(1));
            for (std::string cell; std::getline(row, cell, '|');)
                cells.push_back(cell);
        }
        if (cells.size() >= 2 && std::regex_search(cells[0], std::regex(R"(`[a-z_]+_test`)")))
            for (auto it = std::sregex_iterator(cells[1].begin(), cells[1].end(), span); it != std::sregex_iterator();
                 ++it) {
                const std::string suite = (*it)[1];
                if (std::none_of(project.cases().begin(), project.cases().end(),
                                 [&](const std::string &name) { return name.rfind(suite + ".", 0) == 0; }))
                    faults.push_back(joined({where, "the suite `", suite, "` has no case in the build"}));
            }
        std::string script; // the last script's name given alone, whose options may follow
        for (const std::string &code : spans) {
            if (std::regex_match(code, path) && !std::regex_search(code, placeholder)) {
                // without a line number after it ("stress_test.cpp:23")
                const std::string named = std::regex_replace(code, std::regex(R"(:\d[\d,-]*$)"), "");
                if (!fs::exists(fs::path(source) / named) && !fs::exists(folder / named))
                    faults.push_back(joined({where, "`", named, "` names no file or folder of the project's"}));
            }
            if (std::regex_match(code, std::regex("[a-z_]+_test")) &&
                !fs::exists(fs::path(source) / "tests" / (code + ".cpp")))
                faults.push_back(joined({where, "the test program `", code, "` is not one of tests/"}));
            // a case's name, but for the placeholder of one
            if (std::regex_match(code, test_case) && code != "Suite.Case" && !project.cases().count(code))
                faults.push_back(joined({where, "the case `", code, "` is not one of the build's"}));
            for (auto it = std::sregex_iterator(code.begin(), code.end(), setting); it != std::sregex_iterator(); ++it)
                if (!project.defines((*it)[1]))
                    faults.push_back(
                        joined({where, "`-D", (*it)[1].str(), "` sets what the project's CMake files do not define"}));
            if (std::regex_match(code, std::regex("VIEWER_[A-Z0-9_]+")) && !project.uses(code))
                faults.push_back(joined({where, "`", code, "` is no name that the project's code or builds use"}));
            if (project.scripts().count(code))
                script = code;
            else if (!script.empty() && code.rfind("--", 0) == 0 &&
                     !takes(project, project.scripts().at(script), bare(code)))
                faults.push_back(joined({where, "`", script, "` takes no option `", code, "`"}));
        }
    });
    return faults;
}

// What `check` finds in each of the docs, one after another.
// The maps, docs/NAME.dot, name the files of the parts they draw in their labels: each is there.
std::vector<std::string> map_faults(const std::string &root, const std::string &file)
{
    std::vector<std::string> faults;
    const std::regex label(R"re(label="([^"]*)")re");
    const std::regex path(R"((\.ci|bench|cmake|dist|docs|scripts|src|tests|tools|web)/[\w./-]*\w)");
    const std::regex placeholder("[A-Z]{2,}");
    std::istringstream lines(read_file(joined({root, "/", file})));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), label); it != std::sregex_iterator(); ++it) {
            const std::string text = (*it)[1];
            for (auto named = std::sregex_iterator(text.begin(), text.end(), path); named != std::sregex_iterator();
                 ++named)
                if (!std::regex_search(named->str(), placeholder) && !fs::exists(fs::path(source) / named->str()))
                    faults.push_back(joined(
                        {file, ":", std::to_string(number), ": `", named->str(), "` names no file of the project's"}));
        }
    }
    return faults;
}

// A figure that a doc gives of what the code does, and where the code sets it: a number the doc
// says by `said` (its first group), and the code by `set`.
struct Figure {
    std::string doc, said, code, set;
};
const std::vector<Figure> figures = {
    {"docs/testing.md", R"((\d[\d,]*) resizes in quick succession)", "tests/stress_test.cpp",
     R"(storm_resizes = (\d+);)"},
    {"docs/testing.md", R"((\d[\d,]*) unmaps)", "tests/stress_test.cpp", R"(storm_unmaps = (\d+);)"},
    {"docs/testing.md", R"((\d[\d,]*) uncoverings)", "tests/stress_test.cpp", R"(storm_uncoverings = (\d+);)"},
    {"docs/robustness.md", R"((\d[\d,]*) sizes from 1x1)", "tests/stress_test.cpp", R"(storm_resizes = (\d+);)"},
    {"docs/robustness.md", R"(mapped (\d[\d,]*) times)", "tests/stress_test.cpp", R"(storm_unmaps = (\d+);)"},
    {"docs/robustness.md", R"(uncovered (\d[\d,]*)\s+times)", "tests/stress_test.cpp", R"(storm_uncoverings = (\d+);)"},
    {"docs/testing.md", R"(under (\d+) ms of CPU)", "tests/harness/checks.cpp", R"(idle_cpu_bound = (\d+)ms;)"},
    {"docs/testing.md", R"(of CPU in (\d+) seconds)", "tests/harness/checks.cpp", R"(idle_span = (\d+)s;)"},
};

// Where `file` gives the figure, a number other than the code's; or that it gives it nowhere.
std::vector<std::string> figure_faults(const std::string &root, const std::string &file, const Figure &figure)
{
    std::smatch set;
    const std::string code = read_file(joined({source, "/", figure.code}));
    if (!std::regex_search(code, set, std::regex(figure.set)))
        return {joined({figure.code, ": sets no figure by ", figure.set, ", which ", file, " gives"})};
    // the doc's text whole, for a figure said across two of its lines
    const std::string text = read_file(joined({root, "/", file}));
    std::vector<std::string> faults;
    bool said = false;
    const std::regex saying(figure.said);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), saying); it != std::sregex_iterator(); ++it) {
        said = true;
        std::string number = (*it)[1];
        std::erase(number, ',');
        if (number != set[1].str()) {
            const auto line = 1 + std::count(text.begin(), text.begin() + it->position(), '\n');
            const std::string saying_now = it->str(), setting = set[0].str();
            faults.push_back(joined(
                {file, ":", std::to_string(line), ": says ", saying_now, ", but ", figure.code, " sets ", setting}));
        }
    }
    if (!said)
        faults.push_back(
            joined({file, ": says nothing by ", figure.said, " any more: mend the doc, or its figure here"}));
    return faults;
}

// the maps, from the project's folder
const std::vector<std::string> maps = [] {
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(source + "/docs"))
        if (entry.path().extension() == ".dot")
            found.push_back(joined({"docs/", entry.path().filename().string()}));
    std::sort(found.begin(), found.end());
    return found;
}();

template <typename Check> std::vector<std::string> in_every_doc(Check check)
{
    std::vector<std::string> faults;
    for (const auto &file : docs)
        for (auto &fault : check(source, file))
            faults.push_back(std::move(fault));
    return faults;
}

std::string listed(const std::vector<std::string> &faults)
{
    std::string text;
    for (const auto &fault : faults) {
        text += "\n  ";
        text += fault;
    }
    return text;
}

class Docs : public testing::Test {
protected:
    static void SetUpTestSuite() { project = std::make_unique<Project>(); }
    static void TearDownTestSuite() { project.reset(); }
    static std::unique_ptr<Project> project;

    // every fault that any of the checks finds in one doc
    static std::vector<std::string> every_fault(const std::string &root, const std::string &file)
    {
        std::vector<std::string> faults = command_faults(*project, root, file);
        for (auto *more : {link_faults, table_faults, shown_faults})
            for (auto &fault : more(root, file))
                faults.push_back(std::move(fault));
        for (auto &fault : name_faults(*project, root, file))
            faults.push_back(std::move(fault));
        return faults;
    }
};
std::unique_ptr<Project> Docs::project;

TEST_F(Docs, EveryCommandNamesPresetsScriptsGroupsTargetsAndCasesThatExist)
{
    const auto faults = in_every_doc(
        [](const std::string &root, const std::string &file) { return command_faults(*project, root, file); });
    EXPECT_THAT(faults, testing::IsEmpty()) << "the docs name what the project does not have:" << listed(faults);
}

TEST_F(Docs, EveryLinkReachesAFileAndAHeadingThatExist)
{
    const auto faults = in_every_doc(link_faults);
    EXPECT_THAT(faults, testing::IsEmpty()) << "links that lead nowhere:" << listed(faults);
}

TEST_F(Docs, EveryNameInProseAndTablesIsOneThatTheProjectHas)
{
    const auto faults = in_every_doc(
        [](const std::string &root, const std::string &file) { return name_faults(*project, root, file); });
    EXPECT_THAT(faults, testing::IsEmpty()) << "the docs name what the project does not have:" << listed(faults);
}

TEST_F(Docs, EveryFileShownIsShownAsItStands)
{
    const auto faults = in_every_doc(shown_faults);
    EXPECT_THAT(faults, testing::IsEmpty()) << "blocks that differ from the files they show:" << listed(faults);
}

TEST_F(Docs, EveryFigureOfWhatTheCodeDoesIsTheCodes)
{
    std::vector<std::string> faults;
    for (const auto &figure : figures)
        for (auto &fault : figure_faults(source, figure.doc, figure))
            faults.push_back(std::move(fault));
    EXPECT_THAT(faults, testing::IsEmpty()) << "figures that the code contradicts:" << listed(faults);

    TempDir root;
    for (const auto &[planted, fault] : std::vector<std::pair<std::string, std::string>>{
             {"| `stress_test` | `Stress` | 2,000 resizes in quick succession |",
              "planted.md:3: says 2,000 resizes in quick succession, but tests/stress_test.cpp sets storm_resizes = "
              "1000;"},
             {"| `idle_test` | `Idle` | with no events, under 20 ms of CPU in 2 seconds |",
              "planted.md:3: says under 20 ms of CPU, but tests/harness/checks.cpp sets idle_cpu_bound = 50ms;"}}) {
        SCOPED_TRACE(planted);
        write_file(root.path("planted.md"), joined({"# Planted\n\n", planted, "\n"}));
        std::vector<std::string> found;
        for (const auto &figure : figures)
            if (figure.doc == "docs/testing.md")
                for (auto &one : figure_faults(root.path(""), "planted.md", figure))
                    if (one.find("says nothing") == std::string::npos)
                        found.push_back(std::move(one));
        EXPECT_THAT(found, testing::ElementsAre(fault));
    }
}

TEST_F(Docs, EveryMapNamesFilesThatExist)
{
    std::vector<std::string> faults;
    for (const auto &map : maps)
        for (auto &fault : map_faults(source, map))
            faults.push_back(std::move(fault));
    EXPECT_THAT(faults, testing::IsEmpty()) << "the maps name what the project does not have:" << listed(faults);

    TempDir root;
    write_file(root.path("planted.dot"),
               "digraph planted {\n    sweep [label=\"the sweeper\\ntools/sweeper.cpp\"];\n}\n");
    EXPECT_THAT(map_faults(root.path(""), "planted.dot"),
                testing::ElementsAre("planted.dot:2: `tools/sweeper.cpp` names no file of the project's"));
}

TEST_F(Docs, NoTableCellRunsToAParagraph)
{
    const auto faults = in_every_doc(table_faults);
    EXPECT_THAT(faults, testing::IsEmpty()) << "cells longer than " << longest_cell << " characters:" << listed(faults);
}

// Each fault, planted in a doc of its own, is found at its line, and a doc of commands and links
// that hold is found to have none.
TEST_F(Docs, FindEachPlantedFaultAtItsFileAndLine)
{
    // the doc's heading and a blank line come first, so a fault in the first line of its text is
    // on the third, and a fault in a shell block on the fourth
    struct Planted {
        std::string name, text, fault;
        int line;
    };
    const std::vector<Planted> table = {
        {"a stale ctest pattern", "```sh\nctest --preset default -R '^Places\\.'\n```", "selects no case", 4},
        {"an unknown preset", "```sh\ncmake --preset nightly\n```", "configure preset \"nightly\"", 4},
        {"an unknown test preset", "`ctest --preset nightly`", "test preset \"nightly\"", 3},
        {"an unknown package preset", "`cpack --preset nightly`", "package preset \"nightly\"", 3},
        {"an unknown script", "```sh\nscripts/deploy\n```", "`scripts/deploy` is no script", 4},
        {"an unknown setup group", "`scripts/setup viewer gadgets`", "no argument \"gadgets\"", 3},
        {"an unknown preset for a script", "```sh\nscripts/test default nightly\n```", "no argument \"nightly\"", 4},
        {"an unknown word of a script", "```sh\nscripts/bench --slow\n```", "no argument \"--slow\"", 4},
        {"a fault in a command run in a root", "`scripts/fresh-root trixie 'scripts/test nightly'`",
         "no argument \"nightly\"", 3},
        {"an unknown target", "```sh\ncmake --build --preset default --target viewer_gadget\n```",
         "target \"viewer_gadget\"", 4},
        {"a link to a missing file", "See [the guide](missing.md).", "names no file", 3},
        {"a link to a missing heading", "See [below](#nowhere).", "names no heading", 3},
        {"a long table cell", "| " + std::string(300, 'x') + " |", "a table cell of", 3},
        {"a script's option in prose", "Run `scripts/bench` with `--slow`.", "takes no option `--slow`", 3},
        {"an option in a span of its own", "`scripts/bench` `--slow`", "takes no option `--slow`", 3},
        {"a path that is not there", "The sweeper is `tools/sweeper.cpp`.", "`tools/sweeper.cpp` names no file", 3},
        {"a file of a folder that is", "See `tests/harness/nonexistent.cpp:12`.",
         "`tests/harness/nonexistent.cpp` names no file", 3},
        {"a suite that has no case", "| `frame_test` | `Frames` | the pixels |", "the suite `Frames` has no case", 3},
        {"a test program that is not there", "| `quiet_test` | `Frame` | nothing |",
         "the test program `quiet_test` is not one of tests/", 3},
        {"a case that is not there", "Run `Frame.IsQuiet` alone.", "the case `Frame.IsQuiet` is not one", 3},
        {"a setting the project does not define", "```sh\ncmake --preset user -DVIEWER_SCREENSHOTS=ON\n```",
         "sets -DVIEWER_SCREENSHOTS", 4},
        {"a setting in prose", "Give it `-DVIEWER_SCREENSHOTS=ON`.", "`-DVIEWER_SCREENSHOTS` sets what", 3},
        {"a name nothing uses", "Set `VIEWER_PATIENCE` to 3.", "`VIEWER_PATIENCE` is no name", 3},
        {"a file's line shown otherwise", "```nginx web/nginx.conf\ngzip off;\n```",
         "shows `gzip off;` where the file has `add_header Cache-Control", 3},
        {"a file's lines shown in part", "```nginx web/nginx.conf\nadd_header Cache-Control \"no-cache\" always;\n```",
         "shows `(nothing more)` where the file has `add_header Content-Security-Policy", 3},
        {"a file shown that is not there", "```nginx web/site.conf\ngzip on;\n```", "`web/site.conf` names no file", 3},
    };
    TempDir root;
    for (const auto &planted : table) {
        SCOPED_TRACE(planted.name);
        write_file(root.path("planted.md"), joined({"# Planted\n\n", planted.text, "\n"}));
        EXPECT_THAT(every_fault(root.path(""), "planted.md"),
                    testing::ElementsAre(
                        testing::AllOf(testing::StartsWith(joined({"planted.md:", std::to_string(planted.line), ": "})),
                                       testing::HasSubstr(planted.fault))))
            << planted.text;
    }

    write_file(root.path("holds.md"),
               "# Holds\n\n## A part\n\n"
               "`tools/sweep.cpp:52`, `tests/harness/`, `frame_test`, `Frame.IsTheSameEachTimeItIsDrawn`, "
               "`-DVIEWER_SCREENSHOT=ON`, `VIEWER_PATIENCE_FACTOR`, `scripts/bench` `--quick`\n\n"
               "| `frame_test` | `Frame` | the pixels |\n\n"
               "```sh\n"
               "scripts/setup viewer screenshot   # the build's packages\n"
               "FOO=1 ctest --preset default -R '^Frame\\.' && scripts/summary default\n"
               "cmake --build --preset default --target viewer_frame_test \\\n"
               "    --parallel \"$(nproc)\"\n"
               "```\n\n"
               "`scripts/build PRESET`, `scripts/fresh-root [--as-released] RELEASE`, "
               "[itself](holds.md#a-part), [a part](#a-part)\n");
    const auto faults = every_fault(root.path(""), "holds.md");
    EXPECT_THAT(faults, testing::IsEmpty()) << listed(faults);
}

// A target given to a preset whose build has none of that name, though another build has it.
TEST_F(Docs, FindATargetThatItsPresetDoesNotBuild)
{
    if (!fs::exists(source + "/build/web/CMakeCache.txt"))
        GTEST_SKIP() << "no " << source << "/build/web: scripts/setup web && scripts/build web configures it";
    TempDir root;
    write_file(root.path("planted.md"), "# Planted\n\n```sh\nscripts/build web viewer_frame_test\n```\n");
    EXPECT_THAT(every_fault(root.path(""), "planted.md"),
                testing::ElementsAre(testing::AllOf(testing::StartsWith("planted.md:4: "),
                                                    testing::HasSubstr("builds no target \"viewer_frame_test\""))));
}

} // namespace
