#pragma once
// The lint of a package's configuration text: every place where the package,
// which reads the text with its own parser (unpacker/config), would do other
// than the text plainly says, and the slips that do not change what it reads.
// Kept free of Windows, so that it builds natively under the sanitizers and
// the fuzzer.

#include <stdint.h>

#include <string>
#include <vector>

#include "LeadBytes.h"

namespace pack {

/// The longest name or value that the package's parser keeps whole (its
/// token buffer less the terminator); it drops the bytes beyond.
constexpr size_t kLongestConfigToken = 259;

/// One thing the lint found, tied to a line of the text.
struct ConfigFinding {
    /// An error changes what the package reads; a warning does not.
    bool error = true;
    /// A short fixed name for machines, such as "comment-read".
    std::string code;
    /// The line of the text, from 1, counting CR LF, LF and CR alone as line ends.
    int line = 0;
    /// The line for people, without the file, line or severity.
    std::string text;
    /// A note (never with `error`): the package reads what the text means, and
    /// the author is told why; --strict leaves it alone.
    bool note = false;
};

/// Shows undecoded configuration bytes to people (as UTF-8), in the code page
/// that the package reads them in.
using ShowConfigText = std::string (*)(const std::string& bytes);

/// The code page that the package reads the text in on the customers' Windows.
struct ConfigCodePage {
    /// Its number, for people.
    unsigned number;
    /// Its lead bytes, as the package's parser takes them.
    const LeadBytes* leadBytes;
    /// Its text as UTF-8.
    ShowConfigText show;
};

/// The findings on the configuration text `text`, read in `codePage`, in the
/// order of their lines. Texts that the package reads as an author means them
/// give none.
std::vector<ConfigFinding> LintConfig(const std::string& text, const ConfigCodePage& codePage);

/// The lines of the configuration text that hold what the package reads.
struct ConfigLines {
    /// The RunFile that the package reads; 0 when there is none.
    int runFile = 0;
    /// The SrcFile and DesFile that the tool reads; 0 when there is none.
    int srcFile = 0;
    int desFile = 0;
    /// Each entry of [AddFile], in the order the package takes them.
    std::vector<int> addFiles;
};

/// Where in `text`, read with the code page's lead bytes `leadBytes`, the
/// package finds its run file and its payload entries.
ConfigLines LocateConfigLines(const std::string& text, const LeadBytes* leadBytes);

}  // namespace pack
