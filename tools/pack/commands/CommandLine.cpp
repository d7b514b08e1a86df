/*
 * Turns the tool's argument words into a CommandLine along one of two paths. A "zip" or "try"
 * word, after any options that every command takes, goes to ReadCommandWord, which accepts only
 * the options whose reference scope fits that command. Every other line is read option by option
 * into a Reading; its mode, make-only options and operands are judged together once all words are
 * seen. Each option is looked up with FindOption first, and a line that goes wrong keeps
 * Command::Wrong with the first reason in error.
 */
#include "CommandLine.h"

#include "Reference.h"
#include "TextCodec.h"

namespace pack {

namespace {

// The modes that options select; Make is what a bare configuration asks for.
enum class Mode { Make, Check, List };

// The state of one pass over the words: line gathers the values read and the error, and the other
// fields are judged after the loop.
struct Reading {
    Mode mode = Mode::Make;
    bool modeGiven = false;
    bool help = false;
    bool version = false;
    bool languageGiven = false;
    bool makeOnly = false;  // an option that only making a package takes
    // The first make-only option stays here, so the error can name it.
    std::string makeOnlyOption;
    std::vector<std::string> operands;
    CommandLine line;
};

bool SelectMode(Reading& r, Mode mode, const std::string& option)
{
    // Repeating the same mode is accepted; "--check --list" is not.
    if (r.modeGiven && r.mode != mode) {
        r.line.error = option + " cannot be combined with another of --check and --list";
        return false;
    }
    r.mode = mode;
    r.modeGiven = true;
    return true;
}

bool TakesMakeOption(Reading& r, const std::string& option)
{
    r.makeOnly = true;
    if (r.makeOnlyOption.empty())
        r.makeOnlyOption = option;
    return true;
}

bool SetOnce(std::string& field, const std::string& option, const std::string& value, Reading& r)
{
    // "--output=" is refused, and so is a second --output even when it gives the same file.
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
    // The key is looked up before the '=' test, and both must pass; an empty result from
    // SettableVersionKey counts as a key that cannot be set.
    std::string key = SettableVersionKey(value.substr(0, equals));
    if (equals == std::string::npos || key.empty()) {
        r.line.error = "--version-info takes KEY=VALUE with one of the keys " + SettableVersionKeys() + ", not " +
                       "\"" + value + "\"";
        return false;
    }
    std::string text = value.substr(equals + 1);
    uint16_t parts[4];
    // Only the two version keys need a number; the parsed parts are not kept.
    if ((key == "FileVersion" || key == "ProductVersion") && !ParseVersionNumbers(text, parts)) {
        r.line.error = key + " must begin with a version number such as 1.2.3.4 (each part at most 65535), not \"" +
                       text + "\"";
        return false;
    }
    std::vector<VersionString>& list = r.line.make.versionInfo;
    // A repeated key replaces the earlier value, so the last one given wins and each key has one
    // entry.
    for (VersionString& earlier : list) {
        if (earlier.key == key) {
            earlier.value = Utf16(text);
            return TakesMakeOption(r, "--version-info");
        }
    }
    list.push_back({key, Utf16(text)});
    return TakesMakeOption(r, "--version-info");
}

// The number that --code-page gives; false with the reason in line.error.
bool ReadCodePage(CommandLine& line, const std::string& value)
{
    unsigned number = 0;
    // At most five digits, so number stays below 100000; after a non-digit the sum goes on, but
    // digits is false and the value is refused.
    bool digits = !value.empty() && value.size() <= 5;
    for (char c : value) {
        digits = digits && c >= '0' && c <= '9';
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    // Zero is refused, and codePage 0 stands for "not given", so a second --code-page is noticed
    // below.
    if (!digits || number == 0) {
        line.error = "--code-page takes the number of a Windows code page, such as 1252 or 932, not \"" + value + "\"";
        return false;
    }
    if (line.codePage != 0) {
        line.error = "--code-page is given twice";
        return false;
    }
    line.codePage = number;
    return true;
}

// "--version-language N": a Windows language ID, decimal or 0x hexadecimal.
bool SetLanguage(Reading& r, const std::string& value)
{
    if (r.languageGiven) {
        r.line.error = "--version-language is given twice";
        return false;
    }
    // "0x" alone is not taken as hexadecimal and then fails on 'x'. The length limits allow four
    // hexadecimal digits or five decimal ones, so "65536" gets past them and is refused only by
    // the range test.
    bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
    unsigned long number = 0;
    bool ok = !value.empty() && value.size() <= (hex ? 6u : 5u);
    for (size_t i = hex ? 2 : 0; ok && i < value.size(); ++i) {
        char c = value[i];
        int digit = c >= '0' && c <= '9' ? c - '0'
                    : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
        ok = digit >= 0;
        // A bad digit adds 0 here, and ok ends the loop.
        number = number * (hex ? 16 : 10) + static_cast<unsigned long>(digit < 0 ? 0 : digit);
    }
    if (!ok || number > 0xFFFF) {
        r.line.error = "--version-language takes a Windows language ID such as 0 (neutral) or 0x0409, not \"" +
                       value + "\"";
        return false;
    }
    r.languageGiven = true;
    r.line.make.versionLanguage = static_cast<uint16_t>(number);
    return TakesMakeOption(r, "--version-language");
}

// One option, with its value when it takes one; false with the reason in r.line.error.
bool ReadOption(Reading& r, const std::string& option, bool hasValue, const std::string& value)
{
    // What the command line takes is what the reference lists; options that
    // are zip's alone go only with zip.
    const OptionEntry* flag = FindOption(option);
    // An option whose scope has no bit but zip's, such as one that only zip reads, is unknown on
    // this path.
    if (flag == nullptr || (flag->scope & ~static_cast<unsigned>(kScopeZip)) == 0) {
        r.line.error = "unknown option " + option;
        return false;
    }
    bool takesValue = flag->value != nullptr;
    if (takesValue && !hasValue) {
        r.line.error = option + " needs a value";
        return false;
    }
    if (!takesValue && hasValue) {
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
    // --check and --list are not make-only, and neither is --json, which the end of
    // ReadCommandLine refuses with Make instead.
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
    if (option == "--quiet") {
        r.line.output.quiet = true;
        return true;
    }
    if (option == "--strict" || option == "--warnings-as-errors") {
        r.line.output.strict = true;
        return true;
    }
    if (option == "--version-language")
        return SetLanguage(r, value);
    if (option == "--stub")
        return SetOnce(r.line.make.stub, option, value, r);
    if (option == "--output")
        return SetOnce(r.line.make.output, option, value, r);
    if (option == "--icon")
        return SetOnce(r.line.make.icon, option, value, r);
    // --code-page is not make-only, so it goes with every mode.
    if (option == "--code-page")
        return ReadCodePage(r.line, value);
    if (option == "--convert-config") {
        r.line.make.convertConfig = true;
        return TakesMakeOption(r, option);
    }
    if (option == "--version-info")
        return AddVersionInfo(r, value);
    // An option of the reference that nothing here reads is the tool's own fault.
    r.line.error = option + " is not read by this build of the tool";
    return false;
}

// "/?" does not start with '-', so callers also test IsHelp on the operand path.
bool IsHelp(const std::string& word) { return word == "--help" || word == "-h" || word == "/?" || word == "-?"; }

// "zip [--store] [--force] FOLDER ARCHIVE" and "try PACKAGE": no options but
// help and those the reference gives to every command, and zip's own.
CommandLine ReadCommandWord(const std::vector<std::string>& arguments)
{
    CommandLine line;
    const std::string& name = arguments[0];
    // Options of every command are accepted, and zip's own only after the word "zip".
    unsigned scope = kScopeEvery | (name == "zip" ? kScopeZip : 0u);
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // A help word before "--" gives Help at once, whatever error was found earlier.
        if (!optionsEnded && IsHelp(word)) {
            line.command = Command::Help;
            return line;
        }
        // A lone "-" or a word that does not start with '-' is an operand.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        size_t equals = word.find('=');
        std::string option = word.substr(0, equals);
        const OptionEntry* known = FindOption(option);
        if (known == nullptr || (known->scope & scope) == 0) {
            // Only the first wrong option is named, but the loop goes on so that a later help word
            // still counts.
            if (line.error.empty())
                line.error = name + " takes no option such as " + word;
            continue;
        }
        bool hasValue = equals != std::string::npos;
        std::string value = hasValue ? word.substr(equals + 1) : std::string();
        // The value may be the next word even when it starts with '-'; an option that needs a
        // value and comes last keeps hasValue false and fails below.
        if (known->value != nullptr && !hasValue && i + 1 < arguments.size()) {
            value = arguments[++i];
            hasValue = true;
        }
        // Once there is an error, options are no longer applied, yet words that follow are still
        // scanned.
        if (!line.error.empty())
            continue;
        if ((known->value != nullptr) != hasValue)
            line.error = option + (hasValue ? " takes no value" : " needs a value");
        else if (option == "--code-page")
            ReadCodePage(line, value);
        else if (option == "--quiet")
            line.output.quiet = true;
        else if (option == "--strict" || option == "--warnings-as-errors")
            line.output.strict = true;
        else if (option == "--store")
            line.zipStore = true;
        else if (option == "--force")
            line.zipForce = true;
        else
            line.error = option + " is not read by this build of the tool";
    }
    if (name == "try") {
        // An error found earlier comes before the count of operands.
        if (line.error.empty() && operands.size() != 1)
            line.error = "try takes one package to run";
        if (!line.error.empty())
            return line;
        line.command = Command::Try;
        line.package = operands[0];
        return line;
    }
    // Only "zip" and "try" reach ReadCommandWord, so any line that is not try is zip.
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

// Whether `word` is one of the options that every command takes, and how many
// words it spans (2 for "--code-page N"); 0 when it is none.
size_t CommonOptionWords(const std::string& word)
{
    // "--code-page" is shorter than "--code-page=", so compare tells the two forms apart.
    if (word == "--quiet" || word == "--strict" || word == "--warnings-as-errors" ||
        word.compare(0, 12, "--code-page=") == 0)
        return 1;
    return word == "--code-page" ? 2 : 0;
}

CommandLine ReadCommandLine(const std::vector<std::string>& arguments)
{
    // The options of every command may also stand before its word, as the
    // usage shows them: "OstrelPack --quiet zip FOLDER ARCHIVE".
    size_t leading = 0;
    // "--quiet --code-page 932 zip A B" gives leading 4; a trailing "--code-page" adds 2 and so
    // ends past the words, and that line takes the general path.
    while (leading < arguments.size() && CommonOptionWords(arguments[leading]) != 0)
        leading += CommonOptionWords(arguments[leading]);
    if (leading < arguments.size() && (arguments[leading] == "zip" || arguments[leading] == "try")) {
        std::vector<std::string> reordered = {arguments[leading]};
        // The command word comes first, then the options that stood before it, then all that
        // followed, so ReadCommandWord reads them in one loop.
        reordered.insert(reordered.end(), arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(leading));
        reordered.insert(reordered.end(), arguments.begin() + static_cast<std::ptrdiff_t>(leading) + 1,
                         arguments.end());
        return ReadCommandWord(reordered);
    }
    Reading r;
    bool optionsEnded = false;
    bool wrong = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // Help words such as "/?" arrive on this path, because they do not start with '-'.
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
        // After the first failed option, later options are skipped, while operands and help words
        // are still gathered.
        if (wrong)
            continue;
        // "--name=value" or "--name value".
        size_t equals = word.find('=');
        std::string option = word.substr(0, equals);
        bool hasValue = equals != std::string::npos;
        std::string value = hasValue ? word.substr(equals + 1) : std::string();
        const OptionEntry* known = FindOption(option);
        bool wantsValue = known != nullptr && known->value != nullptr;
        // Only an option that the reference lists with a value takes the next word; an unknown one
        // takes none and then fails in ReadOption.
        if (wantsValue && !hasValue && i + 1 < arguments.size()) {
            value = arguments[++i];
            hasValue = true;
        }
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
    if (wrong)
        return line;
    // An empty argument list leaves Command::Wrong with no reason.
    if (arguments.empty())
        return line;
    // Every mode takes exactly one operand: the configuration for Make, the package for Check and
    // List.
    if (r.operands.size() != 1) {
        line.error = r.operands.empty() ? "no configuration or package named" : "more than one file named";
        return line;
    }
    // Make-only options are refused with --check and --list, and --json is refused when making.
    if (r.mode != Mode::Make && r.makeOnly) {
        line.error = r.makeOnlyOption + " only goes with making a package, not with --check or --list";
        return line;
    }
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

}  // namespace pack
