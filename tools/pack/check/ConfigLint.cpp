#include "ConfigLint.h"

#include <string.h>

#include <algorithm>
#include <map>

#include "ByteOrderMark.h"
#include "IniNode.h"
#include "IniParser.h"
#include "TextCodec.h"

namespace pack {

namespace {

constexpr size_t kLongestToken = kLongestConfigToken;
static_assert(kLongestConfigToken == CIniParser::kTokenBufferSize - 1, "the lint must know the parser's buffer");

const char* const kSettingKeys[] = {"SrcFile", "DesFile", "RunFile"};
const char* const kSections[] = {"Setting", "AddFile", "Basic"};

std::string Name(const CIniNode* node) { return std::string(node->m_strName.CStr(), node->m_strName.Length()); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

/// The known name that `name` spells in another case, or "" when none does.
template <size_t N>
std::string KnownInOtherCase(const std::string& name, const char* const (&known)[N])
{
    for (const char* k : known)
        if (name != k && SameIgnoringAsciiCase(name, k))
            return k;
    return "";
}

template <size_t N>
bool IsKnown(const std::string& name, const char* const (&known)[N])
{
    for (const char* k : known)
        if (name == k)
            return true;
    return false;
}

/// How an author reads a line, the way INI files are commonly read.
enum class LineKind { Empty, Comment, Header, Key, Text };

/// One line as an author sees it: ended by CR LF, LF or CR alone.
struct Line {
    size_t start = 0;
    size_t end = 0;  ///< first byte of its line end, or of the text's end
    bool lfAlone = false;
    LineKind kind = LineKind::Empty;
    /// For a header, the text between its brackets; for a key line, the key before "=".
    std::string name;
    /// For a key line, every byte after the first "=".
    std::string value;
    /// The section the author has it in ("" before the first header).
    std::string section;
    bool beforeFirstHeader = true;
};

std::string Trimmed(const std::string& text)
{
    size_t a = 0, b = text.size();
    while (a < b && IsBlank(text[a]))
        ++a;
    while (b > a && IsBlank(text[b - 1]))
        --b;
    return text.substr(a, b - a);
}

std::vector<Line> SplitLines(const std::string& text)
{
    std::vector<Line> lines;
    std::string section;
    bool seenHeader = false;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\r' && text[i] != '\n')
            continue;
        Line line;
        line.start = start;
        line.end = i;
        line.lfAlone = i < text.size() && text[i] == '\n';
        // A UTF-8 byte order mark before the first "[" changes nothing for the package.
        size_t from = start == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : start;
        std::string content = Trimmed(text.substr(from, i - std::min(from, i)));
        if (content.empty()) {
            line.kind = LineKind::Empty;
        } else if (content[0] == ';' || content[0] == '#') {
            line.kind = LineKind::Comment;
        } else if (content[0] == '[' && content.back() == ']') {
            line.kind = LineKind::Header;
            line.name = content.substr(1, content.size() - 2);
        } else if (content.find('=') != std::string::npos) {
            line.kind = LineKind::Key;
            std::string raw = text.substr(start, i - start);
            size_t equals = raw.find('=');
            line.name = Trimmed(raw.substr(0, equals));
            line.value = raw.substr(equals + 1);
        } else {
            line.kind = LineKind::Text;
        }
        if (line.kind == LineKind::Header) {
            section = Trimmed(line.name);
            seenHeader = true;
        }
        line.section = section;
        line.beforeFirstHeader = !seenHeader;
        lines.push_back(line);
        if (i == text.size())
            break;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return lines;
}

/// The next node of a pre-order walk, without recursion (a text can nest deeply).
const CIniNode* NextInOrder(const CIniNode* node, const CIniNode* root)
{
    if (node->m_pFirstChild != nullptr)
        return node->m_pFirstChild;
    while (node != root) {
        if (node->m_pNextSibling != nullptr)
            return node->m_pNextSibling;
        node = node->m_pParent;
    }
    return nullptr;
}

size_t CountNodes(const CIniNode& root)
{
    size_t count = 0;
    for (const CIniNode* n = NextInOrder(&root, &root); n != nullptr; n = NextInOrder(n, &root))
        ++count;
    return count;
}

class Linter {
public:
    Linter(const std::string& text, const ConfigCodePage& codePage)
        : m_text(text), m_show(codePage.show), m_codePage(codePage)
    {
    }
    ~Linter() { ReleaseTree(m_root); }

    /// Lints the text step by step and gives the findings in the order of their lines.
    std::vector<ConfigFinding> Run();
    /// Parses the text and gives the lines of its run file and payload entries.
    ConfigLines Locate();

private:
    /// Adds a finding, once for each code on a line (a line of words makes several nodes).
    void Add(bool error, const char* code, int line, const std::string& text)
    {
        for (const ConfigFinding& f : m_findings)
            if (f.line == line && f.code == code)
                return;
        m_findings.push_back({error, code, line, text});
    }
    /// Adds a note: the package reads the text as meant, and the author is told why.
    void AddNote(const char* code, int line, const std::string& text)
    {
        m_findings.push_back({false, code, line, text, true});
    }
    std::string Show(const std::string& bytes) const { return "\"" + m_show(bytes) + "\""; }
    /// Whether `text` holds one of the bytes of `set` as a character of its own,
    /// not as the second byte of a double-byte character.
    bool HoldsStructure(const std::string& text, const char* set) const
    {
        for (size_t i = 0; i < text.size(); ++i) {
            if (m_codePage.leadBytes->isLead[static_cast<uint8_t>(text[i])] && i + 1 < text.size())
                ++i;
            else if (strchr(set, text[i]) != nullptr)
                return true;
        }
        return false;
    }
    int LineOf(const CIniNode* node) const
    {
        auto found = m_lineOf.find(node);
        return found != m_lineOf.end() ? found->second : 0;
    }
    const Line& LineAt(int number) const { return m_lines[static_cast<size_t>(number - 1)]; }
    bool FromComment(const CIniNode* node) const
    {
        int line = LineOf(node);
        return line != 0 && LineAt(line).kind == LineKind::Comment;
    }

    /// Where the package's parser ended each piece of the text: the piece's
    /// end and the number of nodes made by then.
    using Pieces = std::vector<std::pair<size_t, size_t>>;

    /// Says that the text is UTF-16, which the package reads as no section at all; true when it is.
    bool CheckUtf16();
    /// Says where UTF-8 text would read as other characters in the customers' code page.
    void CheckUtf8Text();
    /// Says where a zero byte ends the text for the package, and keeps only the text before it.
    void CheckZeroByte();
    /// Says which lines end with LF alone, so that the package joins them to the next.
    void CheckLineEnds();
    /// Parses the text with the package's own parser and puts each node on its line.
    void Parse();
    /// Feeds the package's parser the text in pieces that each end right after a CR.
    Pieces ParseInPieces(CIniParser& parser);
    /// Puts each node on the line of its piece that made it.
    void PlaceNodesOnLines(const Pieces& pieces);
    /// Says which header lines make no section of their name for the package.
    void CheckHeaders();
    /// Finds the section of each known name that the package reads, and says
    /// where a comment's brackets open it.
    std::map<std::string, const CIniNode*> FindReadSections();
    /// Checks each section the package reads, and says which are given again, unknown or misspelt.
    void CheckSections();
    /// Says that the known section `child` is given again after `first`, which the package reads.
    void CheckSectionAgain(const CIniNode* child, const CIniNode* first, int line);
    /// Says that the header of `child` names a section that the package does not read.
    void CheckUnknownSection(const CIniNode* child, int line);
    /// Checks each key of [Setting]: the first of each known key, the ones given again, the unknown.
    void CheckSetting(const CIniNode* setting);
    /// Says that the first `key` of its name in [Setting] comes from a comment, or checks its text.
    void CheckFirstSettingKey(const CIniNode* key);
    /// Says that a known `key` of [Setting] is given again after `earlier`, which the package reads.
    void CheckSettingKeyAgain(const CIniNode* key, const CIniNode* earlier);
    /// Says that a `key` of [Setting] is nothing the package reads, or a known one in another case.
    void CheckUnknownSettingKey(const CIniNode* key);
    /// Checks each entry of [AddFile]: from a comment, a setting misplaced, its text, listed again.
    void CheckAddFile(const CIniNode* addFile);
    /// Says which keys of [Basic] are nothing the package reads.
    void CheckBasic(const CIniNode* basic);
    /// Checks the text of a key line: a bracket in its value, a value cut, spaces kept.
    void CheckKeyText(const CIniNode* key, const std::string& section);
    /// Says that the value of `key` holds a bracket that the package reads as a section's; true when it does.
    bool CheckBracketInValue(const CIniNode* key, const std::string& section, int line, const std::string& value);
    /// Says that the value of `key` is longer than the package keeps whole; true when it is.
    bool CheckValueCut(const CIniNode* key, int line, const std::string& value);
    /// Says that spaces or TABs around "=" or at the line's end stay part of the name or value.
    void CheckSpaces(const CIniNode* key, int line, const std::string& value);
    /// Says which lines before the first header make nodes that the package reads.
    void CheckBeforeFirstHeader();

    std::string m_text;
    ShowConfigText m_show;
    ConfigCodePage m_codePage;
    std::vector<Line> m_lines;
    CIniNode m_root;
    std::map<const CIniNode*, int> m_lineOf;
    std::vector<ConfigFinding> m_findings;
};

bool Linter::CheckUtf16()
{
    const std::string& t = m_text;
    bool bom = t.size() >= 2 && ((t[0] == '\xFF' && t[1] == '\xFE') || (t[0] == '\xFE' && t[1] == '\xFF'));
    // Without a byte order mark, ASCII text in UTF-16 has a zero byte in every
    // other place from the start.
    bool zeros = false;
    if (!bom && t.size() >= 2 && (t[0] == 0) != (t[1] == 0)) {
        size_t parity = t[0] == 0 ? 0 : 1, matching = 0, sample = std::min<size_t>(t.size(), 64);
        for (size_t i = parity; i < sample; i += 2)
            matching += t[i] == 0 ? 1 : 0;
        zeros = matching * 4 >= sample;
    }
    if (bom || zeros) {
        Add(true, "utf16", 1,
            std::string("the text is UTF-16") + (bom ? "" : " without a byte order mark") +
                " (Notepad's \"Unicode\", PowerShell 5's \">\"), but the package reads bytes and stops at the "
                "first zero byte, so it sees no section at all: save it as ANSI text with CR LF line ends");
        return true;
    }
    return false;
}

void Linter::CheckUtf8Text()
{
    const std::string& t = m_text;
    // UTF-8, the default text of Linux and of newer editors, reads as other
    // characters in every ANSI code page: "Café" becomes "CafÃ©" in 1252.
    // The package skips a byte order mark, whatever the code page.
    const size_t bom8 = Utf8ByteOrderMarkLength(t.data(), t.size());
    const std::string body = t.substr(bom8, t.find('\0') - std::min(bom8, t.find('\0')));
    bool beyondAscii = false;
    for (char c : body)
        beyondAscii = beyondAscii || static_cast<uint8_t>(c) >= 0x80;
    // In a double-byte code page a pair such as GBK's CA B1 ("时") is well-formed
    // UTF-8 too; UTF-8 text in those languages has characters of three bytes.
    // A byte order mark settles it: the editor saved UTF-8.
    bool doubleByte = false, longSequence = false;
    for (int b = 0; b < 256; ++b)
        doubleByte = doubleByte || m_codePage.leadBytes->isLead[b];
    for (char c : body)
        longSequence = longSequence || static_cast<uint8_t>(c) >= 0xE0;
    bool utf8 = bom8 != 0 ? beyondAscii : (!doubleByte || longSequence) && IsUtf8BeyondAscii(body);
    if (m_codePage.number == 65001 || !utf8) {
        if (bom8 != 0)
            AddNote("utf8-bom", 1,
                    "the file begins with a UTF-8 byte order mark, which the package skips; " +
                        std::string(beyondAscii ? "the package reads UTF-8 (code page 65001)"
                                                : "the text is ASCII, which reads the same in every code page"));
        return;
    }
    size_t first = bom8;
    while ((static_cast<uint8_t>(t[first]) & 0x80) == 0)
        ++first;
    size_t end = first + 1;
    while (end < t.size() && (static_cast<uint8_t>(t[end]) & 0xC0) == 0x80)
        ++end;
    int line = 1;
    for (size_t l = 0; l < m_lines.size(); ++l)
        if (m_lines[l].start <= first)
            line = static_cast<int>(l) + 1;
    std::string character = t.substr(first, end - first);
    std::string number = std::to_string(m_codePage.number);
    Add(true, "utf8-text", line,
        std::string(bom8 != 0 ? "this file is UTF-8 (it begins with a byte order mark)" : "this file is UTF-8") +
            "; the package reads code page " + number + ": \"" + character + "\" (bytes " + HexBytes(character) +
            ") reads as " + Show(character) + " there. Save the file in code page " + number +
            ", or let the tool store it converted with --convert-config");
}

void Linter::CheckZeroByte()
{
    size_t zero = m_text.find('\0');
    if (zero == std::string::npos)
        return;
    m_text.resize(zero);
    m_lines = SplitLines(m_text);
    Add(true, "zero-byte", static_cast<int>(m_lines.size()),
        "a zero byte ends the text for the package: nothing after it is read");
}

void Linter::CheckLineEnds()
{
    // The package ends a line only at CR and ignores LF: a line ended by LF
    // alone runs on into the next one.
    for (size_t i = 0; i + 1 < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (!line.lfAlone || line.kind == LineKind::Empty)
            continue;
        // The part joined to it: the lines after it, up to the next CR.
        size_t next = i + 1;
        while (next < m_lines.size() && m_lines[next].kind == LineKind::Empty && m_lines[next].lfAlone)
            ++next;
        if (next >= m_lines.size() || m_lines[next].kind == LineKind::Empty)
            continue;
        Add(true, "lf-line-end", static_cast<int>(i + 1),
            "the line ends with LF alone: the package ends lines only at CR (CR LF), so it reads line " +
                std::to_string(next + 1) + " as part of this one; save the file with CR LF line ends");
    }
}

void Linter::Parse()
{
    // The package's own parser, fed the text in pieces that end right after a
    // CR. That parses exactly as one call on the whole text does: after a CR
    // the parser is never inside a word or value, so ending a piece adds no
    // node, and a space looks only at bytes inside its own piece. The count of
    // nodes after each piece tells which line made each node.
    CIniParser parser(m_root, m_codePage.leadBytes);
    PlaceNodesOnLines(ParseInPieces(parser));
}

Linter::Pieces Linter::ParseInPieces(CIniParser& parser)
{
    Pieces pieces;
    // The package drops a UTF-8 byte order mark before its parser sees the text.
    size_t start = Utf8ByteOrderMarkLength(m_text.data(), m_text.size());
    for (size_t i = start; i <= m_text.size(); ++i) {
        // A CR that is the second byte of a character ends nothing.
        if (i + 1 < m_text.size() && m_codePage.leadBytes->isLead[static_cast<uint8_t>(m_text[i])]) {
            ++i;
            continue;
        }
        if (i < m_text.size() && m_text[i] != '\r')
            continue;
        size_t end = i < m_text.size() ? i + 1 : i;
        if (end > start || pieces.empty()) {
            std::string piece = m_text.substr(start, end - start);
            parser.Parse(piece.c_str());
            pieces.push_back({end, CountNodes(m_root)});
        }
        start = end;
    }
    return pieces;
}

void Linter::PlaceNodesOnLines(const Pieces& pieces)
{
    size_t index = 0, piece = 0, pieceStart = 0;
    for (const CIniNode* n = NextInOrder(&m_root, &m_root); n != nullptr; n = NextInOrder(n, &m_root), ++index) {
        while (piece + 1 < pieces.size() && pieces[piece].second <= index)
            pieceStart = pieces[piece++].first;
        // The piece's lines: more than one only where LF alone joined them. The
        // node is put on the first of them that holds its name.
        size_t pieceEnd = pieces[piece].first;
        std::string name = Name(n);
        int chosen = 0;
        for (size_t l = 0; l < m_lines.size(); ++l) {
            const Line& line = m_lines[l];
            if (line.start < pieceStart || line.start >= pieceEnd)
                continue;
            if (chosen == 0)
                chosen = static_cast<int>(l + 1);
            if (!name.empty() && m_text.substr(line.start, line.end - line.start).find(name) != std::string::npos) {
                chosen = static_cast<int>(l + 1);
                break;
            }
        }
        m_lineOf[n] = chosen;
    }
}

void Linter::CheckHeaders()
{
    int lastBracket = 0;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        int number = static_cast<int>(i + 1);
        std::string content = m_text.substr(line.start, line.end - line.start);
        if (line.kind != LineKind::Header) {
            if (HoldsStructure(content, "[]"))
                lastBracket = number;
            continue;
        }
        bool made = false;
        for (const CIniNode* child = m_root.m_pFirstChild; child != nullptr; child = child->m_pNextSibling)
            if (LineOf(child) == number && Name(child) == line.name)
                made = true;
        if (made)
            continue;
        std::string name = Trimmed(line.name);
        bool known = IsKnown(name, kSections) || !KnownInOtherCase(name, kSections).empty();
        std::string why;
        if (HoldsStructure(line.name, " []"))
            why = "spaces or brackets inside the brackets split the name";
        else if (lastBracket != 0)
            why = "a \"[\" or \"]\" outside a header, on line " + std::to_string(lastBracket) +
                  ", has moved the sections below it";
        else
            why = "the lines before it run into it";
        Add(known, "header", number,
            "the header " + Show("[" + line.name + "]") + " does not make the section " + Show(name) +
                " for the package: " + why);
    }
}

void Linter::CheckKeyText(const CIniNode* key, const std::string& section)
{
    int line = LineOf(key);
    if (line == 0 || FromComment(key))
        return;
    if (LineAt(line).kind != LineKind::Key)
        return;
    // What GetNodeValue gives: the value, or the key's own name when a "[" cut it off.
    std::string value = Name(key->m_pFirstChild != nullptr ? key->m_pFirstChild : key);
    if (CheckBracketInValue(key, section, line, value) || CheckValueCut(key, line, value))
        return;
    CheckSpaces(key, line, value);
}

bool Linter::CheckBracketInValue(const CIniNode* key, const std::string& section, int line, const std::string& value)
{
    if (!HoldsStructure(LineAt(line).value, "[]"))
        return false;
    Add(true, "bracket", line,
        "the value of " + Show(Name(key)) + " in [" + section +
            "] holds \"[\" or \"]\", which the package reads as section brackets even inside a value: it "
            "reads " + Show(value) + " and the sections after it move");
    return true;
}

bool Linter::CheckValueCut(const CIniNode* key, int line, const std::string& value)
{
    const std::string& written = LineAt(line).value;
    if (written.size() <= kLongestToken || value.size() != kLongestToken)
        return false;
    Add(true, "value-cut", line,
        "the value of " + Show(Name(key)) + " has " + std::to_string(written.size()) +
            " bytes, but the package reads only the first " + std::to_string(kLongestToken));
    return true;
}

void Linter::CheckSpaces(const CIniNode* key, int line, const std::string& value)
{
    std::string name = Name(key);
    bool spacedName = !name.empty() && (IsBlank(name.front()) || IsBlank(name.back()));
    bool spacedValue = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    // Only blanks at the end of the line: the author rarely sees them there.
    bool trailing = !spacedName && spacedValue && !IsBlank(value.front());
    if (trailing)
        Add(false, "spaces", line,
            "a space or TAB at the end of the line stays part of the value: the package reads " + Show(value) +
                "; write " + Show(Trimmed(name) + "=" + Trimmed(value)));
    else if (spacedName || spacedValue)
        Add(false, "spaces", line,
            "spaces or TABs around \"=\" stay part of " + std::string(spacedName ? "the name" : "the value") +
                ": the package reads " + Show(spacedName ? name : value) + "; write " +
                Show(Trimmed(name) + "=" + Trimmed(value)));
}

void Linter::CheckSetting(const CIniNode* setting)
{
    std::map<std::string, const CIniNode*> first;
    for (const CIniNode* key = setting->m_pFirstChild; key != nullptr; key = key->m_pNextSibling) {
        std::string name = Name(key);
        int line = LineOf(key);
        if (!IsKnown(name, kSettingKeys)) {
            // A header that a stray bracket nested here is the header check's finding.
            if (!FromComment(key) && (line == 0 || LineAt(line).kind != LineKind::Header))
                CheckUnknownSettingKey(key);
            continue;
        }
        auto earlier = first.find(name);
        if (earlier == first.end()) {
            first[name] = key;
            CheckFirstSettingKey(key);
        } else if (!FromComment(key) && !FromComment(earlier->second)) {
            CheckSettingKeyAgain(key, earlier->second);
        }
    }
}

void Linter::CheckFirstSettingKey(const CIniNode* key)
{
    std::string name = Name(key);
    if (FromComment(key))
        Add(true, "comment-read", LineOf(key),
            "the line looks like a comment, but the package has no comments: it sets " + name + " to " +
                Show(Name(key->m_pFirstChild != nullptr ? key->m_pFirstChild : key)) + ", and the first " + name +
                " is the one read; delete the line");
    else
        CheckKeyText(key, "Setting");
}

void Linter::CheckSettingKeyAgain(const CIniNode* key, const CIniNode* earlier)
{
    std::string was = Name(earlier->m_pFirstChild != nullptr ? earlier->m_pFirstChild : earlier);
    std::string now = Name(key->m_pFirstChild != nullptr ? key->m_pFirstChild : key);
    bool differs = was != now;
    Add(differs, "key-twice", LineOf(key),
        Name(key) + " is given again" + (differs ? " with another value, " + Show(now) : " with the same value") +
            ": the package reads only the first, on line " + std::to_string(LineOf(earlier)) +
            (differs ? " (" + Show(was) + ")" : ""));
}

void Linter::CheckUnknownSettingKey(const CIniNode* key)
{
    std::string name = Name(key);
    int line = LineOf(key);
    std::string known = KnownInOtherCase(name, kSettingKeys);
    if (!known.empty())
        Add(false, "name-case", line,
            Show(name) + " is not " + Show(known) + ": the package looks names up with their case, so it "
            "does not read this one");
    else
        Add(false, "unknown-key", line, Show(name) + " in [Setting] is nothing the package or the tool reads");
    CheckKeyText(key, "Setting");
}

void Linter::CheckAddFile(const CIniNode* addFile)
{
    std::map<std::string, int> values;
    for (const CIniNode* entry = addFile->m_pFirstChild; entry != nullptr; entry = entry->m_pNextSibling) {
        int line = LineOf(entry);
        std::string value = Name(entry->m_pFirstChild != nullptr ? entry->m_pFirstChild : entry);
        if (FromComment(entry)) {
            Add(true, "comment-read", line,
                "the line looks like a comment, but the package has no comments: it takes " + Show(value) +
                    " as an entry of [AddFile]; delete the line");
            continue;
        }
        // A key of [Setting] written one section too low: the package takes
        // its value for a payload file and never reads it as a setting.
        std::string key = Name(entry);
        // (Under a section that a comment opened, that comment's finding says it.)
        if (entry->m_pFirstChild != nullptr && IsKnown(key, kSettingKeys) && !FromComment(addFile)) {
            Add(true, "misplaced-key", line,
                key + " belongs in [Setting]: in [AddFile] the package takes " + Show(value) +
                    " for a payload file to write; move the line above [AddFile]");
            continue;
        }
        CheckKeyText(entry, "AddFile");
        auto earlier = values.find(value);
        if (earlier != values.end())
            Add(false, "duplicate", line,
                "the entry " + Show(value) + " is listed again (first on line " + std::to_string(earlier->second) +
                    "): the package writes it twice");
        else
            values[value] = line;
    }
}

void Linter::CheckBasic(const CIniNode* basic)
{
    for (const CIniNode* key = basic->m_pFirstChild; key != nullptr; key = key->m_pNextSibling) {
        std::string name = Name(key);
        if (FromComment(key) || name == "ProName")
            continue;
        if (SameIgnoringAsciiCase(name, "ProName"))
            Add(false, "name-case", LineOf(key), Show(name) + " is not \"ProName\"");
        else
            Add(false, "unknown-key", LineOf(key), Show(name) + " in [Basic] is nothing the package reads");
    }
}

std::map<std::string, const CIniNode*> Linter::FindReadSections()
{
    // The section the package reads is the first child of the root of that
    // name, whatever line made it.
    std::map<std::string, const CIniNode*> read;
    for (const char* section : kSections) {
        for (const CIniNode* child = m_root.m_pFirstChild; child != nullptr; child = child->m_pNextSibling) {
            if (Name(child) != section)
                continue;
            read[section] = child;
            if (FromComment(child))
                Add(true, "comment-read", LineOf(child),
                    std::string("the line looks like a comment, but its brackets open the section [") + section +
                        "] that the package reads; delete the line");
            break;
        }
    }
    return read;
}

void Linter::CheckSections()
{
    std::map<std::string, const CIniNode*> read = FindReadSections();
    for (const CIniNode* child = m_root.m_pFirstChild; child != nullptr; child = child->m_pNextSibling) {
        int line = LineOf(child);
        bool header = line != 0 && LineAt(line).kind == LineKind::Header && Name(child) == LineAt(line).name;
        std::string name = Name(child);
        if (!IsKnown(name, kSections)) {
            if (header)
                CheckUnknownSection(child, line);
        } else if (child != read[name]) {
            if (header)
                CheckSectionAgain(child, read[name], line);
        } else if (name == "Setting") {
            CheckSetting(child);
        } else if (name == "AddFile") {
            CheckAddFile(child);
        } else {
            CheckBasic(child);
        }
    }
}

void Linter::CheckSectionAgain(const CIniNode* child, const CIniNode* first, int line)
{
    std::string name = Name(child);
    bool lost = child->m_pFirstChild != nullptr && name != "Basic";
    Add(lost, "section-twice", line,
        "[" + name + "] is given again: the package reads only the first, on line " + std::to_string(LineOf(first)) +
            (lost ? ", and never what this one holds; put it all in one section" : ""));
}

void Linter::CheckUnknownSection(const CIniNode* child, int line)
{
    std::string name = Name(child);
    std::string known = KnownInOtherCase(name, kSections);
    if (!known.empty())
        Add(false, "name-case", line,
            "[" + m_show(name) + "] is not [" + known +
                "]: the package looks names up with their case, so it does not read this section");
    else
        Add(false, "unknown-section", line, "[" + m_show(name) + "] is a section that the package does not read");
}

void Linter::CheckBeforeFirstHeader()
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (!line.beforeFirstHeader || line.kind == LineKind::Header)
            break;
        bool makesNodes = line.kind == LineKind::Key || line.kind == LineKind::Text;
        if (line.kind == LineKind::Comment)
            makesNodes = m_text.substr(line.start, line.end - line.start).find_first_of("=]") != std::string::npos;
        if (makesNodes)
            Add(false, "before-section", static_cast<int>(i + 1),
                "text before the first section: the package reads it as nothing or as a key outside any section");
    }
}

std::vector<ConfigFinding> Linter::Run()
{
    m_lines = SplitLines(m_text);
    if (CheckUtf16())
        return m_findings;
    CheckUtf8Text();
    CheckZeroByte();
    CheckLineEnds();
    Parse();
    // With lines run together, what the package reads has little to do with
    // the lines: the line ends come first.
    if (std::any_of(m_findings.begin(), m_findings.end(),
                    [](const ConfigFinding& f) { return f.code == "lf-line-end"; }))
        return m_findings;
    CheckBeforeFirstHeader();
    CheckHeaders();
    CheckSections();
    std::stable_sort(m_findings.begin(), m_findings.end(),
                     [](const ConfigFinding& a, const ConfigFinding& b) { return a.line < b.line; });
    return m_findings;
}

ConfigLines Linter::Locate()
{
    m_lines = SplitLines(m_text);
    Parse();
    ConfigLines lines;
    // The nodes the package reads: the first section of each name, its first
    // RunFile, and every child of [AddFile] by position.
    const std::pair<const char*, int*> settings[] = {
        {"RunFile", &lines.runFile}, {"SrcFile", &lines.srcFile}, {"DesFile", &lines.desFile}};
    for (const auto& setting : settings) {
        CIniNode* key = FindChild(FindChild(&m_root, "Setting"), setting.first);
        if (IsNotFoundMarker(key))
            ReleaseNode(key);
        else
            *setting.second = LineOf(key);
    }
    CIniNode* addFile = FindChild(&m_root, "AddFile");
    if (IsNotFoundMarker(addFile)) {
        ReleaseNode(addFile);
        return lines;
    }
    for (const CIniNode* entry = addFile->m_pFirstChild; entry != nullptr; entry = entry->m_pNextSibling)
        lines.addFiles.push_back(LineOf(entry));
    return lines;
}

std::string Unchanged(const std::string& bytes) { return bytes; }

}  // namespace

std::vector<ConfigFinding> LintConfig(const std::string& text, const ConfigCodePage& codePage)
{
    return Linter(text, codePage).Run();
}

ConfigLines LocateConfigLines(const std::string& text, const LeadBytes* leadBytes)
{
    return Linter(text, {0, leadBytes, Unchanged}).Locate();
}

}  // namespace pack
