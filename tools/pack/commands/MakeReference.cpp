// Writes the manual page and the bash completion from the tool's own table
// of commands and options (Reference.cpp), so that neither can drift from
// what the tool reads.
// usage: MakeReference MANUAL_TEMPLATE MANUAL_OUT COMPLETION_OUT

#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Reference.h"

namespace {

bool WriteText(const char* path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: MakeReference MANUAL_TEMPLATE MANUAL_OUT COMPLETION_OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        fprintf(stderr, "MakeReference: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!WriteText(argv[2], pack::ManualPage(text.str())) || !WriteText(argv[3], pack::BashCompletion())) {
        fprintf(stderr, "MakeReference: cannot write %s or %s\n", argv[2], argv[3]);
        return 1;
    }
    return 0;
}
