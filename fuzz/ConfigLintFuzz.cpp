// Fuzz target: the configuration lint on any bytes, read in a single-byte and
// in a double-byte code page. Every finding must name a line of the text and
// say something; the lint's trees are released, so the leak checker reports
// only real leaks.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "ConfigLint.h"
#include "TextCodec.h"

namespace {

std::string Show(const std::string& bytes) { return bytes; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t lines = 1;
    for (char c : text)
        lines += c == '\r' || c == '\n' ? 1 : 0;
    static const LeadBytes western = pack::LeadBytesOf(1252), japanese = pack::LeadBytesOf(932);
    const pack::ConfigCodePage codePages[] = {{1252, &western, Show}, {932, &japanese, Show}};
    for (const pack::ConfigCodePage& codePage : codePages)
        for (const pack::ConfigFinding& f : pack::LintConfig(text, codePage))
            if (f.line < 1 || static_cast<size_t>(f.line) > lines || f.text.empty() || f.code.empty())
                __builtin_trap();
    return 0;
}
