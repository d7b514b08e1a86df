/*
 * Turns the program's argument words into one CommandLine. A first word of "zip" is read by
 * ReadZipCommand. Otherwise, each word is an operand, a help request, the "--" end of options, or
 * an option passed to ReadOption. ReadOption fills the shared Reading: the selected mode, the help
 * and version flags, and the first option that only making a package takes. After all words,
 * ReadCommandLine checks in a fixed order. Help wins, then version, then the first error, then the
 * operand count and the mode combinations, before choosing Make, Check or List.
 */
#include "CommandLine.h"

#include "TextCodec.h"

namespace pack {

namespace {

// The modes that options select; Make is what a bare configuration asks for.
enum class Mode { Make, Check, List };

// Accumulates what the words ask for; line is both the result and where the first error is
// written.
struct Reading {
    Mode mode = Mode::Make;
    bool modeGiven = false;
    bool help = false;
    bool version = false;
    // Set by every option that only making a package takes, so --check and --list can reject it
    // later.
    bool makeOnly = false;  // an option that only making a package takes
    // Holds the first such option, for the error message; later ones do not replace it.
    std::string makeOnlyOption;
    std::vector<std::string> operands;
    CommandLine line;
};

// The same mode given twice is accepted; --check with --list, in either order, is an error.
bool SelectMode(Reading& r, Mode mode, const std::string& option)
{
    if (r.modeGiven && r.mode != mode) {
        r.line.error = option + " cannot be combined with another of --check and --list";
        return false;
    }
    r.mode = mode;
    r.modeGiven = true;
    return true;
}

// Always returns true, so each make-only option can return its call directly.
bool TakesMakeOption(Reading& r, const std::string& option)
{
    r.makeOnly = true;
    if (r.makeOnlyOption.empty())
        r.makeOnlyOption = option;
    return true;
}

// "--stub=" with nothing after it is rejected, and so is a second use of the option, even with the
// same name.
bool SetOnce(std::string& field, const std::string& option, const std::string& value, Reading& r)
{
    if (value.empty()) {
        r.line.error = option + " needs a file name";
        return false;
    }
    if (!field.empty()) {
        r.line.error = option + " is given twice";
        return false;
    }
    field = value;
    return TakesMakeOption(r, option);
}

bool AddVersionInfo(Reading& r, const std::string& value)
{
    size_t equals = value.find('=');
    std::string key = SettableVersionKey(value.substr(0, equals));
    if (equals == std::string::npos || key.empty()) {
        r.line.error = "--version-info takes KEY=VALUE with one of the keys " + SettableVersionKeys() + ", not " +
                       "\"" + value + "\"";
        return false;
    }
    std::string text = value.substr(equals + 1);
    // The parsed numbers are only a check here; the text itself is what is stored.
    uint16_t parts[4];
    if ((key == "FileVersion" || key == "ProductVersion") && !ParseVersionNumbers(text, parts)) {
        r.line.error = key + " must begin with a version number such as 1.2.3.4 (each part at most 65535), not \"" +
                       text + "\"";
        return false;
    }
    std::vector<VersionString>& list = r.line.make.versionInfo;
    // A repeated key replaces the earlier value and keeps its place in the list.
    for (VersionString& earlier : list) {
        if (earlier.key == key) {
            earlier.value = Utf16(text);
            return TakesMakeOption(r, "--version-info");
        }
    }
    list.push_back({key, Utf16(text)});
    return TakesMakeOption(r, "--version-info");
}

// One option, with its value when it takes one; false with the reason in r.line.error.
bool ReadOption(Reading& r, const std::string& option, bool hasValue, const std::string& value)
{
    struct Flag {
        const char* name;
        bool takesValue;
    };
    // Lookup is by exact name, so "--check=x" finds --check with a value and fails as "takes no
    // value".
    static const Flag flags[] = {{"--force", false},  {"--check", false},  {"--list", false},
                                 {"--json", false},   {"--version", false}, {"--compress", false}, {"--stub", true},
                                 {"--output", true},  {"--icon", true},    {"--version-info", true}};
    const Flag* flag = nullptr;
    for (const Flag& f : flags)
        if (option == f.name)
            flag = &f;
    if (flag == nullptr) {
        r.line.error = "unknown option " + option;
        return false;
    }
    // A value-taking option as the last word arrives without a value and is refused here.
    if (flag->takesValue && !hasValue) {
        r.line.error = option + " needs a value";
        return false;
    }
    if (!flag->takesValue && hasValue) {
        r.line.error = option + " takes no value";
        return false;
    }
    if (option == "--force") {
        r.line.make.force = true;
        return TakesMakeOption(r, option);
    }
    if (option == "--compress") {
        r.line.make.compress = true;
        return TakesMakeOption(r, option);
    }
    if (option == "--check")
        return SelectMode(r, Mode::Check, option);
    if (option == "--list")
        return SelectMode(r, Mode::List, option);
    if (option == "--json") {
        r.line.json = true;
        return true;
    }
    if (option == "--version") {
        r.version = true;
        return true;
    }
    if (option == "--stub")
        return SetOnce(r.line.make.stub, option, value, r);
    if (option == "--output")
        return SetOnce(r.line.make.output, option, value, r);
    if (option == "--icon")
        return SetOnce(r.line.make.icon, option, value, r);
    // Only --version-info is left after the checks above.
    return AddVersionInfo(r, value);
}

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h" || word == "/?" || word == "-?"; }

// "zip [--store] FOLDER ARCHIVE": no other options but help.
CommandLine ReadZipCommand(const std::vector<std::string>& arguments)
{
    CommandLine line;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (!optionsEnded && IsHelp(word)) {
            line.command = Command::Help;
            return line;
        }
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && word == "--store") {
            line.zipStore = true;
        } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            // Only the first unknown option is reported; later words are still gathered.
            if (line.error.empty())
                line.error = "zip takes no option such as " + word;
        } else {
            operands.push_back(word);
        }
    }
    // Exactly two operands are needed: the folder, then the archive.
    if (line.error.empty() && operands.size() != 2)
        line.error = "zip takes a folder and an archive to write";
    if (!line.error.empty())
        return line;
    line.command = Command::Zip;
    line.zipFolder = operands[0];
    line.zipArchive = operands[1];
    return line;
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& arguments)
{
    // Only a first word of "zip" selects it; "zip" anywhere else is an operand.
    if (!arguments.empty() && arguments[0] == "zip")
        return ReadZipCommand(arguments);
    Reading r;
    bool optionsEnded = false;
    bool wrong = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // Words shorter than 2 bytes, words not starting with '-' and every word after "--" are
        // operands. "/?" is caught here as help, while "-h" and "-?" go on to the check below.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            if (!optionsEnded && IsHelp(word))
                r.help = true;
            else
                r.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (IsHelp(word)) {
            r.help = true;
            continue;
        }
        // After the first error, later options are skipped, but help, "--" and operands are still
        // counted, so help can still win.
        if (wrong)
            continue;
        // "--name=value" or "--name value".
        size_t equals = word.find('=');
        std::string option = word.substr(0, equals);
        bool hasValue = equals != std::string::npos;
        std::string value = hasValue ? word.substr(equals + 1) : std::string();
        // These four take the next word as their value, even when it begins with '-'.
        bool wantsValue = option == "--stub" || option == "--output" || option == "--icon" || option == "--version-info";
        // Traced: "--output out.exe cfg.ini" moves i to the value "out.exe", and "cfg.ini" is read
        // next as the operand.
        if (wantsValue && !hasValue && i + 1 < arguments.size()) {
            value = arguments[++i];
            hasValue = true;
        }
        // ReadOption writes the reason into line.error before this turns false.
        wrong = !ReadOption(r, option, hasValue, value);
    }

    CommandLine& line = r.line;
    // Asking for help or the version is never wrong, whatever else was given.
    if (r.help) {
        line.command = Command::Help;
        return line;
    }
    if (r.version) {
        line.command = Command::Version;
        return line;
    }
    // The line returned here carries the error ReadOption wrote.
    if (wrong)
        return line;
    // No words at all: neither a command nor an error is set here.
    if (arguments.empty())
        return line;
    // The count is checked before the mode combinations, so a missing file is reported first.
    if (r.operands.size() != 1) {
        line.error = r.operands.empty() ? "no configuration or package named" : "more than one file named";
        return line;
    }
    // A --stub, --force or similar with --check or --list is an error naming the first such option
    // given.
    if (r.mode != Mode::Make && r.makeOnly) {
        line.error = r.makeOnlyOption + " only goes with making a package, not with --check or --list";
        return line;
    }
    // --json on its own, with a configuration, asks for a package to be made, and is refused.
    if (r.mode == Mode::Make && line.json) {
        line.error = "--json only goes with --check or --list";
        return line;
    }
    if (r.mode == Mode::Make) {
        line.command = Command::Make;
        line.make.config = r.operands[0];
    } else {
        line.command = r.mode == Mode::Check ? Command::Check : Command::List;
        line.package = r.operands[0];
    }
    return line;
}

// The exit statuses listed here are text only; nothing in this reader returns them.
std::string UsageText()
{
    return "usage: OstrelPack [options] <config.ini>        make the package that the configuration describes\n"
           "       OstrelPack --check [--json] <package.exe> say each way the package would fail\n"
           "       OstrelPack --list [--json] <package.exe>  show its payload and what its run unpacks\n"
           "       OstrelPack zip [--store] <folder> <archive.zip>\n"
           "                                             zip a folder as the package unpacks it whole;\n"
           "                                             --store: files stored, for --compress\n"
           "       OstrelPack --help | --version\n"
           "\n"
           "Options for making a package:\n"
           "  --stub FILE                the unpacker to start from, in place of SrcFile\n"
           "  --output FILE              the package to make, in place of DesFile\n"
           "  --icon FILE.ico            the package's icon, in place of the unpacker's\n"
           "  --version-info KEY=VALUE   a string of the package's version resource, repeated for\n"
           "                             several: ProductName, CompanyName, FileDescription,\n"
           "                             ProductVersion, FileVersion, LegalCopyright, OriginalFilename\n"
           "                             (FileVersion and ProductVersion begin with a number\n"
           "                             such as 1.2.3.4, which also sets the numeric version)\n"
           "  --compress                 store the payload compressed, each file as one stream\n"
           "                             (smaller; best with a Setup.zip made with zip --store)\n"
           "  --force                    make it even when it would not work (for tests)\n"
           "Files named on the command line are relative to the current folder; SrcFile,\n"
           "DesFile and AddFile values to the configuration's folder.\n"
           "\n"
           "Exit status:\n"
           "  0  done: the package was made, can work, or was listed; the archive was written\n"
           "  1  the package would not work: the check found an error, or the configuration\n"
           "     cannot describe a package; zip: a name the package would not unpack as it is\n"
           "  2  the command line is wrong\n"
           "  3  an input could not be read or used, or the package could not be written\n";
}

}  // namespace pack
