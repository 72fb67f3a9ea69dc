/*
 * Counts the received identifiers under string keys and turns the counts into selector choices.
 * Start empties the counts, Collect adds to them for each identifier, and Selections reads them
 * without changing them. The keys are the contract between the last two: a rule in Selections can
 * only fire for a key that Collect adds in exactly that spelling.
 */
#include "instrumenthub/filters/AutoDetect.h"

#include <algorithm>
#include <array>

namespace hubfilters {

namespace {

bool OneOf(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

void TAutoDetect::Start() { counts_.clear(); }

int TAutoDetect::Count(const std::string& key) const {
  // Uses find because operator[] would insert the missing key and cannot be called on a const map.
  auto it = counts_.find(key);
  return it == counts_.end() ? 0 : it->second;
}

void TAutoDetect::Collect(std::string_view id) {
  const std::string_view head = id.substr(0, 3);
  // Splits "$GPRMC" into "$GP" and "RMC". The size test is needed because substr throws when its
  // start lies past the end.
  const std::string_view type = id.size() >= 3 ? id.substr(3) : std::string_view();
  if (head == "$GP") {
    Add("GP");
    // $GP and $IN share these keys: two $GPRMC and one $INRMC give an "RMC" count of 3.
    if (OneOf(type, {"RMC", "ZDA", "VTG", "GLL", "GGA", "HDT"})) Add(std::string(type));
    // Kept under its full identifier so that it does not raise the "DBT" count, which stands for
    // the sounder talkers.
    if (id == "$GPDBT") Add("$GPDBT");
  } else if (head == "$HU") {
    Add("HU");
  } else if (head == "$IN") {
    Add("IN");
    if (OneOf(type, {"RMC", "ZDA", "VTG", "GLL", "GGA", "HDT"})) Add(std::string(type));
  } else if (head == "$SD") {
    Add("SD");
    if (OneOf(type, {"DBT", "DPT", "DBS"})) Add(std::string(type));
    if (id == "$SDDBK") Add("$SDDBK");
  } else if (head == "$IJ") {
    Add("SD");
    if (OneOf(type, {"DBT", "DPT", "DBS"})) Add(std::string(type));
  } else if (head == "$NT") {
    Add("NT");
  } else if (head == "$II") {
    Add("II");
    // Stored as the full identifier, such as "$IIDBT", so these counts feed the network selectors
    // and stay out of the plain "DBT" rules.
    if (OneOf(type, {"RMC", "GLL", "MTW", "HFB", "DBT", "DPT", "DBS", "SAL"})) Add(std::string(id));
  } else if (OneOf(id, {"$HEHDT", "$HCHDT", "$AGHDT", "$AGVHW", "$APHDG", "$APHDT", "$APHDM", "$PJRCS"})) {
    Add(std::string(id));
  } else if (id.substr(0, 5) == "$PSAP" || id.substr(0, 5) == "$PFEC") {
    Add(std::string(id.substr(0, 5)));
  } else if (!id.empty() && id[0] == 'D') {
    Add("RoxAnn");
  }
}

std::vector<std::pair<std::string, std::string>> TAutoDetect::Selections() const {
  std::vector<std::pair<std::string, std::string>> s;
  auto seen = [this](const char* key) { return Count(key) > 0; };
  // The first rule whose count is non-zero, else the fallback (none: the selector keeps its choice).
  auto pick = [&](const char* control, std::initializer_list<std::pair<const char*, const char*>> rules,
                  const char* otherwise) {
    // The order of the rules is the priority and the size of a count does not matter: one ZDA
    // beats fifty RMC.
    for (const auto& [key, text] : rules)
      if (seen(key)) {
        s.emplace_back(control, text);
        return;
      }
    if (otherwise) s.emplace_back(control, otherwise);
  };
  pick("cbxDateTime", {{"ZDA", "ZDA"}, {"RMC", "RMC"}}, nullptr);
  pick("cbxPosTalker", {{"GP", "GP"}, {"IN", "IN"}, {"II", "II"}}, "GP");
  pick("cbxSOG", {{"RMC", "RMC"}, {"VTG", "VTG"}}, "RMC");
  pick("cbxCOG",
       {{"HDT", "GPHDT"}, {"$HEHDT", "HEHDT"}, {"$HCHDT", "HCHDT"}, {"RMC", "RMC"}, {"VTG", "VTG"},
        {"$APHDG", "APHDG"}, {"$APHDT", "APHDT"}, {"$APHDM", "APHDM"}, {"$AGVHW", "AGVHW"}},
       "RMC");
  // The order differs from that of cbxCOG: with both $HEHDT and $APHDG seen, cbxCOG gets HEHDT
  // while cbxHeading gets APHDG.
  pick("cbxHeading",
       {{"$AGHDT", "AGHDT"}, {"$AGVHW", "AGVHW"}, {"$APHDG", "APHDG"}, {"$APHDT", "APHDT"}, {"$APHDM", "APHDM"},
        {"HDT", "GPHDT"}, {"$HEHDT", "HEHDT"}, {"$HCHDT", "HCHDT"}, {"RMC", "RMC"}, {"VTG", "VTG"}},
       "RMC");
  pick("cbxPosSource", {{"RMC", "RMC"}, {"GGA", "GGA"}, {"GLL", "GLL"}}, "RMC");
  // DBS wins whenever it was seen. DPT must then outnumber DBT: 5 against 3 selects DPT, 5 against
  // 5 selects DBT, and with neither seen the rarer sources follow.
  if (seen("DBS")) s.emplace_back("cbxDepth", "DBS");
  else if (Count("DPT") > Count("DBT")) s.emplace_back("cbxDepth", "DPT");
  else if (seen("DBT")) s.emplace_back("cbxDepth", "DBT");
  else if (seen("$SDDBK")) s.emplace_back("cbxDepth", "DBK");
  else if (seen("$PSAP")) s.emplace_back("cbxDepth", "PSAP");
  else if (seen("$GPDBT")) {
    s.emplace_back("cbxDepth", "DBT");
    s.emplace_back("cbxSndTalker", "GP");
  } else s.emplace_back("cbxDepth", "DBS");

  // The first source found sets brand and roughness together; with none found, neither selector is
  // listed.
  if (seen("$PSAP")) {
    s.emplace_back("cbxRoughnessBrand", "Seascan");
    s.emplace_back("cbxRoughness", "PSAP");
  } else if (seen("$PFEC")) {
    s.emplace_back("cbxRoughnessBrand", "Furuno");
    s.emplace_back("cbxRoughness", "PFEC");
  } else if (seen("$PJRCS")) {
    s.emplace_back("cbxRoughnessBrand", "JRC");
    s.emplace_back("cbxRoughness", "N/A");
  } else if (seen("RoxAnn")) {
    s.emplace_back("cbxRoughnessBrand", "RoxAnn");
    s.emplace_back("cbxRoughness", "N/A");
  }

  for (const char* c : {"cbxNetDepthTalker", "cbxNetHeightTalker", "cbxNetPosTalker"}) s.emplace_back(c, "II");
  s.emplace_back("cbxNetSpread", "TDS");
  s.emplace_back("cbxNetHeading", "N/A");
  if (seen("NT")) {
    // These entries repeat controls already listed above with "II" or "N/A", so the list must be
    // applied in order for the later entry to stand.
    for (const char* c : {"cbxNetDepthTalker", "cbxNetHeightTalker", "cbxNetPosTalker"}) s.emplace_back(c, "NT");
    for (const char* c : {"cbxNetPos", "cbxNetHeight", "cbxNetDepth", "cbxNetTemp", "cbxNetHeading"})
      s.emplace_back(c, "N3D");
  } else {
    // RMC is chosen only when $IIRMC came without $IIGLL; in the other cases, even with neither
    // seen, it is GLL.
    s.emplace_back("cbxNetPos", seen("$IIRMC") && !seen("$IIGLL") ? "RMC" : "GLL");
    if (seen("$IIMTW")) s.emplace_back("cbxNetTemp", "MTW");
    if (seen("$IIHFB")) s.emplace_back("cbxNetHeight", "HFB");
    pick("cbxNetDepth", {{"$IIDBS", "DBS"}, {"$IIDBT", "DBT"}, {"$IIDPT", "DPT"}, {"$IISAL", "SAL"}}, nullptr);
  }
  return s;
}

}  // namespace hubfilters
