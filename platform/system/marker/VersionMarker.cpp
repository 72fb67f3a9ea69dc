// The version marker of a suite program. FileVersion looks for the prefix followed by four
// numbers; "used" and "retain" keep the string in the executable although nothing refers to it.
extern "C" {
__attribute__((used, retain)) const char benthora_version_marker[] =
    "\x7f" "BENTHORA-FILE-VERSION=" BENTHORA_FILE_VERSION "\n";
}
