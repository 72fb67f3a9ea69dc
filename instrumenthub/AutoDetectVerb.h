#pragma once
// "orvkeelby3d --auto-detect RECORDING [--sounder-talker T] [--position-source S]": the panel's
// NMEA auto-detection run over a recording; the chosen selectors go into the hub's settings
// file and are printed, with a hint where the recording's data lies outside them.
namespace hub {

int RunAutoDetectVerb(int argc, char** argv);

}  // namespace hub
