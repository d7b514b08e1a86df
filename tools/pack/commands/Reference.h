#pragma once
// The packing tool's reference: every form of its command line, every option
// and every exit status, as one table. The command line is read by it, and
// the usage (--help), the manual page and the bash completion are written
// from it, so that none of them can name an option the others lack.
// Portable, and free of any system: the build runs it natively to write the
// manual page and the completion.

#include <string>
#include <vector>

namespace pack {

/// The commands an option goes with; an option names one or more.
enum OptionScope : unsigned {
    kScopeSelect = 1,   ///< selects what the tool does (--check, --list, --help, --version)
    kScopeEvery = 2,    ///< every command, zip and try included
    kScopeMake = 4,     ///< making a package
    kScopeReport = 8,   ///< --check and --list
    kScopeZip = 16,     ///< zip
};

/// What bash offers for an option's value.
enum class ValueKind {
    None,        ///< takes no value
    Executable,  ///< a file ending in .exe, or a folder
    Icon,        ///< a file ending in .ico, or a folder
    VersionKey,  ///< KEY= for each version string the tool sets
    Language,    ///< a Windows language ID
    CodePage,    ///< a code page number that the tool reads
};

/// One option of the command line.
struct OptionEntry {
    const char* name;   ///< "--stub"
    const char* alias;  ///< another spelling that means the same, or null
    const char* value;  ///< the value's placeholder in the usage ("FILE"), or null when it takes none
    unsigned scope;     ///< OptionScope bits
    ValueKind kind;     ///< what bash completes as its value
    const char* help;   ///< what it does, one sentence or two, for --help and the manual page
};

/// One form of the command line, for the usage and the manual page's synopsis.
struct CommandForm {
    const char* word;      ///< the command word ("zip"), or null for the forms of options alone
    const char* synopsis;  ///< what follows "OstrelPack"
    const char* help;      ///< what it does
};

/// One exit status and when the tool gives it.
struct ExitStatusEntry {
    int status;
    const char* meaning;
};

/// Every option, in the order the usage shows them.
const std::vector<OptionEntry>& Options();

/// Every form of the command line.
const std::vector<CommandForm>& CommandForms();

/// Every exit status.
const std::vector<ExitStatusEntry>& ExitStatuses();

/// The option spelt `name` (its name or alias), or null when there is none.
const OptionEntry* FindOption(const std::string& name);

/// The code pages that --code-page takes, as bash offers them.
const std::vector<unsigned>& CompletedCodePages();

/// The usage: every form of the command line, its options and the exit codes.
std::string UsageText();

/// The manual page: `templateText` with @SYNOPSIS@, @OPTIONS@ and
/// @EXIT_STATUS@ replaced by roff written from the table.
std::string ManualPage(const std::string& templateText);

/// The bash completion script, for `complete -F _ostrelpack OstrelPack`.
std::string BashCompletion();

}  // namespace pack
