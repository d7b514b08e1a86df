#pragma once
// The check of a package: each way in which a package's run would do nothing
// useful on a customer's machine, where the package itself reports nothing.

#include <windows.h>

#include <string>
#include <vector>

#include "LeanString.h"
#include "PeResources.h"

namespace pack {

/// One thing the check found: an error makes the package fail, a warning does not.
struct Finding {
    bool error = true;
    std::wstring text;
};

/// Narrow configuration text widened as the package widens it: thread ANSI code page, flags 0.
std::wstring WidenAcp(const NarrowString& text);

/// The file name of an "AddFile" value as the package takes it: the value
/// widened, then its last component as PathFindFileNameW gives it.
std::wstring EntryNameOf(const NarrowString& value);

/// `name` as the resource lookup compares it: FindResourceW upper-cases string
/// names with the system's Unicode table, so non-ASCII letters are upper-cased
/// too (é becomes É), not only a to z.
std::u16string UpperResourceName(const std::wstring& name);

/// What stands between the package with `resources` and a started run file;
/// empty when nothing does.
std::vector<Finding> CheckPackage(const std::vector<Resource>& resources);

/// Whether any finding is an error.
bool HasErrors(const std::vector<Finding>& findings);

}  // namespace pack
