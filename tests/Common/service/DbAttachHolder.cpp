// Holds an attachment to a database for another test process: prints "attached" once connected
// and keeps the attachment until its standard input ends.
#include <cstdio>
#include <string>

#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdRoot.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    try {
        benthora::fb::Attachment att;
        att.Open(argv[1]);
        std::printf("attached\n");
        std::fflush(stdout);
        for (int c; (c = std::getchar()) != EOF;) {
        }
    } catch (const std::exception& e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
    return 0;
}
