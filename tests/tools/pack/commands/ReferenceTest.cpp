// The table of commands and options against everything that tells a user
// about them: the command line reads every option of the table where the
// table says it goes, and the usage that the built tool prints, the manual
// page and the bash completion that the build wrote name each of them and
// offer the right values.

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ScratchFolder.h"
#include "Reference.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder of this test program's own.
class Scratch : public test::ScratchFolder {
public:
    Scratch() : ScratchFolder("ostrel-reference") {}
};

// What `command` prints on standard output.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string ShellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What the installed completion offers for the command line `words`, the
// last being the word under the cursor, in `directory`.
std::set<std::string> Completions(const std::vector<std::string>& words, const std::string& directory)
{
    std::string array;
    for (const std::string& word : words)
        array += " " + ShellQuoted(word);
    std::string script = "cd " + ShellQuoted(directory) + " && shopt -s extglob && . " +
                         ShellQuoted(OSTREL_BASH_COMPLETION) + " && COMP_WORDS=(" + array +
                         ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
                         " && { _ostrelpack; printf '%s\\n' \"${COMPREPLY[@]}\"; }";
    std::string out = Output("bash -c " + ShellQuoted(script));
    std::set<std::string> replies;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            replies.insert(line);
    return replies;
}

// A value that the option takes, by what bash completes for it.
std::string SampleValue(pack::ValueKind kind)
{
    switch (kind) {
    case pack::ValueKind::Executable: return "Some.exe";
    case pack::ValueKind::Icon: return "Some.ico";
    case pack::ValueKind::VersionKey: return "ProductName=Some";
    case pack::ValueKind::Language: return "0x0409";
    case pack::ValueKind::CodePage: return "1252";
    case pack::ValueKind::None: break;
    }
    return "";
}

// A command line that gives `option`, spelt `spelling`, where it goes, with a value when it takes one.
std::vector<std::string> CommandLineWith(const pack::OptionEntry& option, const std::string& spelling)
{
    std::vector<std::string> words;
    if (option.scope & pack::kScopeZip)
        words = {"zip"};
    if (option.scope & pack::kScopeReport)
        words = {"--check"};
    words.push_back(spelling);
    if (option.value != nullptr)
        words.push_back(SampleValue(option.kind));
    if (option.scope & pack::kScopeZip)
        words.insert(words.end(), {"Folder", "Setup.zip"});
    else if (option.scope & pack::kScopeReport)
        words.push_back("Package.exe");
    else
        words.push_back("Config.ini");
    return words;
}

// `text` with each run of white space made one space.
std::string Collapsed(const std::string& text)
{
    std::string out;
    for (char c : text) {
        bool space = c == ' ' || c == '\n' || c == '\t';
        if (!space)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

// The option as roff writes it: each hyphen escaped.
std::string RoffName(const std::string& name)
{
    std::string out;
    for (char c : name)
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST(Reference, EveryOptionOfTheTableIsReadWhereTheTableSaysItGoes)
{
    ASSERT_GE(pack::Options().size(), 17u);
    for (const pack::OptionEntry& option : pack::Options()) {
        std::vector<std::string> spellings = {option.name};
        if (option.alias != nullptr)
            spellings.push_back(option.alias);
        for (const std::string& spelling : spellings) {
            pack::CommandLine line = pack::ReadCommandLine(CommandLineWith(option, spelling));
            EXPECT_TRUE(line.error.empty()) << spelling << ": " << line.error;
            EXPECT_NE(line.command, pack::Command::Wrong) << spelling;
        }
        // An option of making a package goes with no other command.
        if (option.scope == pack::kScopeMake) {
            EXPECT_FALSE(pack::ReadCommandLine({"try", option.name, "Package.exe"}).error.empty()) << option.name;
            EXPECT_FALSE(pack::ReadCommandLine({"--check", option.name, "Package.exe"}).error.empty()) << option.name;
        }
    }
    // An option the table lacks is unknown everywhere.
    EXPECT_EQ(pack::ReadCommandLine({"--bogus", "Config.ini"}).error, "unknown option --bogus");
    EXPECT_EQ(pack::ReadCommandLine({"zip", "--bogus", "Folder", "Setup.zip"}).error,
              "zip takes no option such as --bogus");
    EXPECT_EQ(pack::ReadCommandLine({"--store", "Config.ini"}).error, "unknown option --store");
    // try --quiet reaches the output settings.
    pack::CommandLine quietTry = pack::ReadCommandLine({"try", "--quiet", "Package.exe"});
    EXPECT_EQ(quietTry.command, pack::Command::Try);
    EXPECT_TRUE(quietTry.output.quiet);
}

TEST(Reference, TheUsageTheManualPageAndTheCompletionNameEveryOption)
{
    // The built tool prints the table's usage; the build wrote the manual
    // page that the table and the template give now.
    EXPECT_EQ(Output(std::string(OSTREL_PACK) + " --help"), pack::UsageText());
    std::string manual = Read(OSTREL_MANUAL_PAGE);
    EXPECT_EQ(manual, pack::ManualPage(Read(OSTREL_MANUAL_TEMPLATE)));
    EXPECT_EQ(manual.find('@'), std::string::npos) << "a placeholder left in the manual page";
    EXPECT_EQ(Read(OSTREL_BASH_COMPLETION), pack::BashCompletion());

    std::string usage = pack::UsageText();
    // Wide enough that man breaks no line of an option's text.
    std::string rendered =
        Collapsed(Output("LC_ALL=C MANWIDTH=2000 man -l " + ShellQuoted(OSTREL_MANUAL_PAGE) + " 2>/dev/null"));
    ASSERT_NE(rendered.find("OPTIONS"), std::string::npos) << "man did not read the manual page";
    Scratch folder;
    std::ofstream(folder / "Config.ini") << "x";
    for (const pack::OptionEntry& option : pack::Options()) {
        std::vector<std::string> spellings = {option.name};
        if (option.alias != nullptr)
            spellings.push_back(option.alias);
        for (const std::string& spelling : spellings) {
            EXPECT_NE(usage.find(spelling), std::string::npos) << spelling << " not in --help";
            EXPECT_NE(manual.find(RoffName(spelling)), std::string::npos) << spelling << " not in the manual page";
            EXPECT_NE(rendered.find(spelling), std::string::npos) << spelling << " not shown by man";
        }
        if (option.value != nullptr) {
            std::string head = option.name + std::string(" ") + option.value;
            EXPECT_NE(usage.find(head), std::string::npos) << head << " not in --help";
            EXPECT_NE(rendered.find(head), std::string::npos) << head << " not shown by man";
        }
        EXPECT_NE(rendered.find(Collapsed(option.help)), std::string::npos) << option.name << ": its text not shown by man";
        // Completed where it goes: at the start, or after zip's word.
        std::vector<std::string> words = {"OstrelPack"};
        if (option.scope & pack::kScopeZip)
            words.push_back("zip");
        std::string name = option.name;
        words.push_back(name.substr(0, name.size() - 1));
        EXPECT_EQ(Completions(words, folder.Path()).count(name), 1u) << name << " not completed";
    }
}

TEST(Reference, TheCompletionOffersEachOptionsOwnValues)
{
    Scratch folder;
    for (const char* file : {"Config.ini", "Stub.exe", "Brand.ico", "1252.txt"})
        std::ofstream(folder / file) << "x";
    const struct {
        std::vector<std::string> words;
        std::set<std::string> wanted;
    } cases[] = {
        // A code page, never a file name (1252.txt would be one).
        {{"OstrelPack", "--code-page", ""},
         {"932", "936", "949", "950", "1250", "1251", "1252", "1253", "1254", "1255", "1256", "1257", "1258"}},
        {{"OstrelPack", "--code-page", "125"},
         {"1250", "1251", "1252", "1253", "1254", "1255", "1256", "1257", "1258"}},
        {{"OstrelPack", "zip", "--code-page", "93"}, {"932", "936"}},
        {{"OstrelPack", "--stub", ""}, {"Stub.exe"}},
        {{"OstrelPack", "--icon", ""}, {"Brand.ico"}},
        {{"OstrelPack", "--version-info", "Prod"}, {"ProductName=", "ProductVersion="}},
        {{"OstrelPack", "--version-language", ""}, {"0", "0x0409"}},
        {{"OstrelPack", "zip", "--st"}, {"--store", "--strict"}},
        {{"OstrelPack", "try", "--"}, {"--quiet", "--strict", "--warnings-as-errors", "--code-page", "--help"}},
        {{"OstrelPack", "--con"}, {"--convert-config"}},
        {{"OstrelPack", "--comp"}, {"--compress"}},
        {{"OstrelPack", "try", ""}, {"Stub.exe"}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& word : c.words)
            shown += word + " ";
        EXPECT_EQ(Completions(c.words, folder.Path()), c.wanted) << shown;
    }
}

}  // namespace
