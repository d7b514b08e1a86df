#include "Reference.h"

#include "VersionResource.h"

namespace pack {

const std::vector<OptionEntry>& Options()
{
    static const std::vector<OptionEntry> options = {
        {"--check", nullptr, nullptr, kScopeSelect, ValueKind::None,
         "say each way in which a built package would fail, and its totals"},
        {"--list", nullptr, nullptr, kScopeSelect, ValueKind::None,
         "show a built package's payload, branding, configuration and what its run does with each entry"},
        {"--help", "-h", nullptr, kScopeSelect, ValueKind::None, "show the usage on standard output (also /?)"},
        {"--version", nullptr, nullptr, kScopeSelect, ValueKind::None, "show the version and the license"},
        {"--quiet", nullptr, nullptr, kScopeEvery, ValueKind::None,
         "print errors only: no notes, no warnings, no progress; try prints only its verdict"},
        {"--strict", "--warnings-as-errors", nullptr, kScopeEvery, ValueKind::None,
         "every warning is an error: the package is not made, the archive not written"},
        {"--code-page", nullptr, "N", kScopeEvery, ValueKind::CodePage,
         "the ANSI code page of the customers' Windows (932, 936, 949, 950, 1250 to 1258), with the OEM code page "
         "that Windows pairs with it; default: this machine's on Windows, 1252 on Linux"},
        {"--json", nullptr, nullptr, kScopeReport, ValueKind::None,
         "with --check or --list: the report as one JSON object on standard output"},
        {"--stub", nullptr, "FILE", kScopeMake, ValueKind::Executable, "the unpacker to start from, in place of SrcFile"},
        {"--output", nullptr, "FILE", kScopeMake, ValueKind::Executable, "the package to make, in place of DesFile"},
        {"--icon", nullptr, "FILE.ico", kScopeMake, ValueKind::Icon,
         "the package's icon, in place of the unpacker's"},
        {"--version-info", nullptr, "KEY=VALUE", kScopeMake, ValueKind::VersionKey,
         "a string of the package's version resource, repeated for several: ProductName, CompanyName, "
         "FileDescription, ProductVersion, FileVersion, LegalCopyright, OriginalFilename, InternalName "
         "(FileVersion and ProductVersion begin with a number such as 1.2.3.4, which also sets the numeric "
         "version). Not given: FileDescription is \"<ProductName> Setup\", OriginalFilename and InternalName "
         "the package's file name; a string still the stub's is warned about, and so is a package given none"},
        {"--version-language", nullptr, "ID", kScopeMake, ValueKind::Language,
         "the version strings' language, a Windows language ID (default 0, neutral)"},
        {"--compress", nullptr, nullptr, kScopeMake, ValueKind::None,
         "store each payload file compressed, as one stream (smaller; best with a Setup.zip made with zip --store)"},
        {"--convert-config", nullptr, nullptr, kScopeMake, ValueKind::None,
         "store a UTF-8 configuration converted to the code page (--code-page); a character the code page lacks "
         "is an error with its line"},
        {"--force", nullptr, nullptr, kScopeMake | kScopeZip, ValueKind::None,
         "make the package even when it would not work (for tests), and replace a file at DesFile that is no "
         "package; with zip, replace a file that is no zip archive. A folder, device, FIFO or socket is never "
         "replaced"},
        {"--store", nullptr, nullptr, kScopeZip, ValueKind::None,
         "with zip: store the files as they are, not deflated, for a package made with --compress"},
    };
    return options;
}

const std::vector<CommandForm>& CommandForms()
{
    static const std::vector<CommandForm> forms = {
        {nullptr, "[options] <config.ini>", "make the package that the configuration describes"},
        {nullptr, "--check [--json] <package.exe>", "say each way the package would fail"},
        {nullptr, "--list [--json] <package.exe>", "show its payload, branding and what its run unpacks"},
        {"zip", "zip [--store] [--force] <folder> <archive.zip>", "zip a folder as the package unpacks it whole"},
        {"try", "try [--quiet] <package.exe>", "run it under Wine in a throwaway prefix (Linux)"},
        {nullptr, "--help | -h | /? | --version", "the usage, or the version and the license"},
    };
    return forms;
}

const std::vector<ExitStatusEntry>& ExitStatuses()
{
    static const std::vector<ExitStatusEntry> statuses = {
        {0, "done: the package was made, can work, or was listed; the archive was written; tried, the package and "
            "its run file exited with 0"},
        {1, "the package would not work: the check found an error, or the configuration cannot describe a "
            "package; zip: a name the package would not unpack as it is; tried: it did not run as it should"},
        {2, "the command line is wrong"},
        {3, "an input could not be read or used, or the package could not be written"},
    };
    return statuses;
}

const OptionEntry* FindOption(const std::string& name)
{
    for (const OptionEntry& option : Options())
        if (name == option.name || (option.alias != nullptr && name == option.alias))
            return &option;
    return nullptr;
}

const std::vector<unsigned>& CompletedCodePages()
{
    static const std::vector<unsigned> pages = {932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
    return pages;
}

namespace {

// `text` broken into lines of at most `width` characters at spaces.
std::vector<std::string> Wrapped(const std::string& text, size_t width)
{
    std::vector<std::string> lines(1);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width)
            lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + word;
    }
    return lines;
}

// `head`, then `text` wrapped in a column starting at `column`; a head that
// reaches the column puts the text on the lines below it.
std::string Columns(const std::string& head, const std::string& text, size_t column)
{
    const size_t kWidth = 79;
    std::string out = head;
    std::vector<std::string> lines = Wrapped(text, kWidth - column);
    bool first = true;
    if (head.size() + 1 > column) {
        out += "\n";
        first = false;
    }
    for (const std::string& line : lines) {
        out += first ? std::string(column - head.size(), ' ') : std::string(column, ' ');
        out += line + "\n";
        first = false;
    }
    return out;
}

std::string OptionHead(const OptionEntry& option)
{
    std::string head = std::string("  ") + option.name;
    if (option.value != nullptr)
        head += std::string(" ") + option.value;
    if (option.alias != nullptr)
        head += std::string(", ") + option.alias;
    return head;
}

// The groups of options that the usage and the manual page list, each under its title.
struct OptionGroup {
    unsigned scope;
    const char* title;
};

const OptionGroup kGroups[] = {
    {kScopeEvery, "Options for every command (zip and try too)"},
    {kScopeReport, "Options for --check and --list"},
    {kScopeMake, "Options for making a package"},
    {kScopeZip, "Options for zip"},
};

// `text` for roff: backslashes and hyphens escaped, a leading dot or quote protected.
std::string Roff(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The options whose value bash completes as `kind`, as a case label ("--stub|--output"); empty when none.
std::string CaseLabel(ValueKind kind)
{
    std::string label;
    for (const OptionEntry& option : Options())
        if (option.kind == kind)
            label += (label.empty() ? "" : "|") + std::string(option.name);
    return label;
}

// Every spelling of the options of `scope`, for compgen -W.
std::string OptionWords(unsigned scope)
{
    std::string words;
    for (const OptionEntry& option : Options()) {
        if ((option.scope & scope) == 0)
            continue;
        words += (words.empty() ? "" : " ") + std::string(option.name);
        if (option.alias != nullptr && option.alias[1] == '-')
            words += std::string(" ") + option.alias;
    }
    return words;
}

}  // namespace

std::string UsageText()
{
    const size_t kFormColumn = 45;
    std::string out;
    bool first = true;
    for (const CommandForm& form : CommandForms()) {
        out += Columns((first ? "usage: OstrelPack " : "       OstrelPack ") + std::string(form.synopsis), form.help,
                       kFormColumn);
        first = false;
    }
    const size_t kOptionColumn = 29;
    for (const OptionGroup& group : kGroups) {
        out += std::string("\n") + group.title + ":\n";
        for (const OptionEntry& option : Options())
            if (option.scope & group.scope)
                out += Columns(OptionHead(option), option.help, kOptionColumn);
    }
    out += "\nFiles named on the command line are relative to the current folder; SrcFile,\n"
           "DesFile and AddFile values to the configuration's folder. --name=value is the\n"
           "same as --name value, and -- ends the options.\n";
    out += "\nExit status:\n";
    for (const ExitStatusEntry& status : ExitStatuses())
        out += Columns("  " + std::to_string(status.status), status.meaning, 5);
    return out;
}

std::string ManualPage(const std::string& templateText)
{
    std::string synopsis;
    for (const CommandForm& form : CommandForms()) {
        synopsis += synopsis.empty() ? "" : ".br\n";
        synopsis += ".B OstrelPack\n" + Roff(form.synopsis) + "\n";
    }
    std::string options;
    for (const OptionEntry& option : Options()) {
        if ((option.scope & kScopeSelect) == 0)
            continue;
        options += ".TP\n" +
                   (option.alias != nullptr ? ".BR " + Roff(option.name) + " \", \" " + Roff(option.alias)
                                            : ".B " + Roff(option.name)) +
                   "\n" + Roff(option.help) + "\n";
    }
    for (const OptionGroup& group : kGroups) {
        options += ".SS " + Roff(group.title) + "\n";
        for (const OptionEntry& option : Options()) {
            if ((option.scope & group.scope) == 0)
                continue;
            options += ".TP\n";
            if (option.value != nullptr)
                options += ".BI " + Roff(option.name) + " \" " + Roff(option.value) + "\"";
            else
                options += ".B " + Roff(option.name);
            if (option.alias != nullptr)
                options += "\n.PD 0\n.TP\n.B " + Roff(option.alias) + "\n.PD";
            options += "\n" + Roff(option.help) + "\n";
        }
    }
    std::string statuses;
    for (const ExitStatusEntry& status : ExitStatuses())
        statuses += ".TP\n" + std::to_string(status.status) + "\n" + Roff(status.meaning) + "\n";
    std::string page = templateText;
    ReplaceAll(page, "@SYNOPSIS@\n", synopsis);
    ReplaceAll(page, "@OPTIONS@\n", options);
    ReplaceAll(page, "@EXIT_STATUS@\n", statuses);
    return page;
}

std::string BashCompletion()
{
    std::string keys;
    for (const std::string& key : [] {
             std::vector<std::string> list;
             std::string all = SettableVersionKeys();
             for (size_t at = 0; at < all.size();) {
                 size_t end = all.find(", ", at);
                 list.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
                 at = end == std::string::npos ? all.size() : end + 2;
             }
             return list;
         }())
        keys += (keys.empty() ? "" : " ") + key + "=";
    std::string pages;
    for (unsigned page : CompletedCodePages())
        pages += (pages.empty() ? "" : " ") + std::to_string(page);

    std::string out =
        "# bash completion for OstrelPack: commands, options, and what each option takes.\n"
        "# Written from the tool's own table of options when it is built; do not edit.\n"
        "_ostrelpack()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    COMPREPLY=()\n"
        "    case $prev in\n";
    struct Kind {
        ValueKind kind;
        std::string reply;
    };
    const Kind kinds[] = {
        {ValueKind::Executable, "COMPREPLY=($(compgen -f -X '!*.[eE][xX][eE]' -- \"$cur\") $(compgen -d -- \"$cur\"))"},
        {ValueKind::Icon, "COMPREPLY=($(compgen -f -X '!*.[iI][cC][oO]' -- \"$cur\") $(compgen -d -- \"$cur\"))"},
        {ValueKind::VersionKey,
         "COMPREPLY=($(compgen -W '" + keys + "' -- \"$cur\")); compopt -o nospace 2>/dev/null"},
        {ValueKind::Language, "COMPREPLY=($(compgen -W '0 0x0409' -- \"$cur\"))"},
        {ValueKind::CodePage, "COMPREPLY=($(compgen -W '" + pages + "' -- \"$cur\"))"},
    };
    for (const Kind& kind : kinds) {
        std::string label = CaseLabel(kind.kind);
        if (!label.empty())
            out += "        " + label + ") " + kind.reply + "; return ;;\n";
    }
    out += "    esac\n"
           "    local command=\n"
           "    [ \"$COMP_CWORD\" -ge 2 ] && command=${COMP_WORDS[1]}\n"
           "    case $command in\n"
           "        zip)\n"
           "            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W '" +
           OptionWords(kScopeEvery | kScopeZip) +
           " --help' -- \"$cur\")); else COMPREPLY=($(compgen -f -- \"$cur\")); fi\n"
           "            return ;;\n"
           "        try)\n"
           "            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W '" +
           OptionWords(kScopeEvery) +
           " --help' -- \"$cur\")); else COMPREPLY=($(compgen -f -X '!*.[eE][xX][eE]' -- \"$cur\") "
           "$(compgen -d -- \"$cur\")); fi\n"
           "            return ;;\n"
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W '" +
           OptionWords(kScopeSelect | kScopeEvery | kScopeReport | kScopeMake) +
           "' -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
           "        COMPREPLY=($(compgen -W 'zip try' -- \"$cur\") $(compgen -f -X '!*.@(ini|INI|exe|EXE)' -- \"$cur\") "
           "$(compgen -d -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "}\n"
           "complete -F _ostrelpack OstrelPack\n";
    return out;
}

}  // namespace pack
