// `OstrelPack try` belongs to the Linux tool, which runs packages under Wine;
// on Windows a package is tried by starting it.

#include "Commands.h"
#include "ToolOutput.h"

namespace pack {

int TryPackage(const std::string& packagePath)
{
    Report("try runs a package under Wine and is a command of the Linux OstrelPack; on Windows, start " +
           Quoted(packagePath) + " itself");
    return kExitUsage;
}

}  // namespace pack
