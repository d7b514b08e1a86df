#include "PackConfig.h"

#include "ByteOrderMark.h"
#include "IniNode.h"
#include "IniParser.h"
#include "Platform.h"

namespace pack {

namespace {

std::string Text(const NarrowString& value) { return std::string(value.CStr(), value.Length()); }

// A "Setting" key's value, looked up afresh as the package does.
std::string SettingValue(CIniNode& root, const char* key)
{
    return Text(GetNodeValue(FindChild(FindChild(&root, "Setting"), key)));
}

}  // namespace

PackConfig ReadPackConfig(const Bytes& text)
{
    std::string terminated(text.begin(), text.end());
    CIniNode root;
    // As the package reads it: past a UTF-8 byte order mark.
    ParseIniText(root, SkipUtf8ByteOrderMark(terminated.c_str()), &AnsiLeadBytes());
    PackConfig config;
    config.srcFile = SettingValue(root, "SrcFile");
    config.desFile = SettingValue(root, "DesFile");
    config.runFile = SettingValue(root, "RunFile");
    CIniNode* section = FindChild(&root, "AddFile");
    for (int32_t i = 0; i < section->m_nChildCount; ++i)
        config.addFiles.push_back(Text(GetNodeValue(ChildAt(section, i))));
    if (IsNotFoundMarker(section))
        ReleaseNode(section);
    ReleaseTree(root);
    return config;
}

std::u16string EntryNameOf(const std::string& value)
{
    // As PathFindFileNameW finds it: the text after the last "\\", "/" or ":"
    // that something other than another separator follows.
    std::u16string wide = WidenAnsi(value);
    size_t start = 0;
    for (size_t i = 0; i + 1 < wide.size(); ++i) {
        bool separator = wide[i] == u'\\' || wide[i] == u'/' || wide[i] == u':';
        if (separator && wide[i + 1] != u'\\' && wide[i + 1] != u'/')
            start = i + 1;
    }
    return wide.substr(start);
}

namespace {

/// Whether the extension of `name`, as PathFindExtensionW finds it (from the
/// last "." after the last backslash or space), is `extension` (4 characters,
/// lower case), without regard to the case of A to Z.
bool HasExtension(const std::u16string& name, const char16_t* extension)
{
    size_t dot = std::u16string::npos;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == u'.')
            dot = i;
        else if (name[i] == u'\\' || name[i] == u' ')
            dot = std::u16string::npos;
    }
    if (dot == std::u16string::npos || name.size() - dot != 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        char16_t c = name[dot + i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + (u'a' - u'A'));
        if (c != extension[i])
            return false;
    }
    return true;
}

}  // namespace

bool IsArchiveName(const std::u16string& name)
{
    return HasExtension(name, u".zip");
}

bool IsProgramName(const std::u16string& name)
{
    return HasExtension(name, u".exe");
}

}  // namespace pack
