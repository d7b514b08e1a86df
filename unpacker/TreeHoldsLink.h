#pragma once
// Looking for links left in the work directory after its reset.

#include <windows.h>

/// Whether anything below the held folder `folder`, at any depth, is a link of
/// any kind (a junction, a symbolic link to a folder or a file, any other
/// reparse point), or leads elsewhere when opened.
bool TreeHoldsLink(HANDLE folder);
