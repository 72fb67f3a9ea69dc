// benthora-createdb: the set-up's maker of an empty sounding database (the current schema) for a
// fresh installation. An existing file is left as it is.
#include <clocale>
#include <cstdio>
#include <filesystem>

#include "Common/database/DbSvcDM.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    if (argc != 2) {
        std::fprintf(stderr, "usage: benthora-createdb <database file>\n");
        return 2;
    }
    std::error_code ec;
    if (std::filesystem::exists(argv[1], ec)) {
        std::printf("%s exists; left as it is\n", argv[1]);
        return 0;
    }
    try {
        TB3DDataModule::CreateDatabase(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benthora-createdb: %s\n", e.what());
        return 1;
    }
    std::printf("created %s\n", argv[1]);
    return 0;
}
