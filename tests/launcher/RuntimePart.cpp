// PelmoraPart.dll: a DLL that a UI runtime imports by name. It is built with
// the planted probe's DllMain, so wherever it is loaded from, it leaves
// "<its path>.loaded" beside itself.

/// What the importing runtime calls, so that the import stays in its table.
extern "C" __declspec(dllexport) int PelmoraPartVersion()
{
    return 1;
}
