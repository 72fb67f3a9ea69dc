#include "instrumenthub/AutoDetectVerb.h"

#include <QApplication>
#include <algorithm>
#include <QComboBox>
#include <QString>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Common/settings/uORV_Classes.h"
#include "Common/programs/SuiteProgram.h"
#include "instrumenthub/nmea/NetSentences.h"
#include "instrumenthub/nmea/NmeaDispatcher.h"
#include "instrumenthub/panel/AllUsersProfile.h"
#include "instrumenthub/panel/TideMain.h"
#include "instrumenthub/sentencework/SentenceWork.h"

namespace hub {

namespace {

// Detection writes nothing into the live data: a logger may be running.
class TNoBlockWriter : public hubnmea::IHubBlockWriter, public hubnmea::INetBlockWriter {
 public:
  // One object serves both writer interfaces, so the dispatcher and the sentence work below share
  // it.
  void WritePosition(double, double) override {}
  void WriteFloat(int, float) override {}
  void WriteDateTime(int, int, int, int, int, int) override {}
  void WriteTarget(int, int, float, float, float, float, float, float) override {}
  void WriteStatusWords(std::uint16_t, std::uint16_t) override {}
  void WriteInt(int, std::int32_t) override {}
  void WriteNetPosition(double, double) override {}
};

// Nobody answers: questions are No, notices go to the error stream.
class TNoDialogs : public IHubDialogs {
 public:
  // The comma operator prints the text first and then yields false, the answer No.
  bool AskWarning(QWidget*, const QString& text) override { return Note(text), false; }
  bool AskInformation(QWidget*, const QString& text) override { return Note(text), false; }
  void Inform(QWidget*, const QString& text) override { Note(text); }
  void Warn(QWidget*, const QString& text) override { Note(text); }
  std::optional<QString> Input(QWidget*, const QString&, const QString&, bool) override { return std::nullopt; }

 private:
  static void Note(const QString& text) { std::fprintf(stderr, "ORVKeelby3D: %s\n", qPrintable(text)); }
};

// Returns 2 so that callers can write "return Usage(...)"; failures thrown later return 1.
int Usage(const char* why) {
  std::fprintf(stderr,
               "ORVKeelby3D: %s\nusage: orvkeelby3d --auto-detect RECORDING [--sounder-talker TALKER] "
               "[--position-source GLL|GGA|RMC]\n",
               why);
  return 2;
}

// The sentence identifier: the text up to the first comma or "*".
std::string IdOf(const std::string& line) {
  // Text before the "$" or "!" is skipped, so "12:00 $GPGGA,1,2" gives "$GPGGA". A line with
  // neither mark gives an empty identifier, and one without a comma or "*" gives all the rest of
  // the line.
  const size_t start = line.find_first_of("$!");
  if (start == std::string::npos) return {};
  const size_t end = line.find_first_of(",*", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A recording's depth sentence from one talker, by the detection's own order of preference.
std::string DepthSentenceOf(const std::map<std::string, int>& ids, const std::string& talker) {
  auto n = [&](const char* type) {
    auto it = ids.find("$" + talker + type);
    return it == ids.end() ? 0 : it->second;
  };
  // Any DBS at all wins. DPT is taken only when it outnumbers DBT: 41 against 40 gives DPT, 40
  // against 40 gives DBT. DBK is the last resort, and an empty result tells the caller to leave
  // the selector alone.
  if (n("DBS")) return "DBS";
  if (n("DPT") > n("DBT")) return "DPT";
  if (n("DBT")) return "DBT";
  if (n("DBK")) return "DBK";
  return {};
}

}  // namespace

int RunAutoDetectVerb(int argc, char** argv) {
  std::string recording, sounderTalker, positionSource;
  // Starts at 2 because the first argument is the --auto-detect verb itself.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i onto the option's value so the loop does not see it as an argument of its own. It
    // returns false, leaving the target untouched, when the option is the last argument.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "--sounder-talker") {
      if (!value(sounderTalker)) return Usage("--sounder-talker needs a talker");
    } else if (a == "--position-source") {
      if (!value(positionSource)) return Usage("--position-source needs GLL, GGA or RMC");
    } else if (recording.empty() && !a.empty() && a[0] != '-') {
      recording = a;
    } else {
      return Usage(("unknown argument " + a).c_str());
    }
  }
  if (recording.empty()) return Usage("no recording named");
  std::ifstream in(recording, std::ios::binary);
  if (!in) return Usage(("cannot read " + recording).c_str());
  std::vector<std::string> sentences;
  std::map<std::string, int> ids;
  for (std::string line; std::getline(in, line);) {
    // The file is read in binary, so a carriage return may remain. It is removed here and "\r\n"
    // added to every sentence below, which makes recordings with either line ending look the same
    // to the detection.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    ++ids[IdOf(line)];
    sentences.push_back(line + "\r\n");
  }

  // The panel without a screen: its controls carry the selectors into the settings file.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // applicationDirPath needs the application object, and the folders have to be set up before the
  // ConfigRecord paths are read below.
  programs::SetUpFolders(QCoreApplication::applicationDirPath().toStdString());
  TAllUsersProfile profile;
  TNoDialogs dialogs;
  TNoBlockWriter noWrites;
  hubnmea::TNmeaDispatcher dispatcher(noWrites);
  THubSentenceWork work(dispatcher, noWrites, noWrites, uORV_Classes::ConfigRecord.DataPath, false);
  work.Inform = [](const QString& text) { std::fprintf(stderr, "ORVKeelby3D: %s\n", qPrintable(text)); };
  THubServices services;
  // The services hold plain pointers to these locals, which are declared before the form and so
  // outlive it.
  services.profile = &profile;
  services.sink = &work.Sink();
  services.dialogs = &dialogs;
  services.registerWindow = false;
  services.trayIcon = false;
  try {
    TfrmTideMain form(THubEnvironment{uORV_Classes::ConfigRecord.DataPath, uORV_Classes::ConfigRecord.InstallPath,
                                      QCoreApplication::applicationFilePath().toStdString()},
                      services);
    // Never started: the detection takes no live input.
    work.Attach(form);
    // Detaches on every way out of the block, including the early Usage returns and exceptions.
    struct TDetach {
      THubSentenceWork& w;
      ~TDetach() { w.Detach(); }
    } detach{work};  // before the form goes
    // The dispatcher takes its configuration from the form before any sentence is fed to it.
    dispatcher.SetConfig(hubnmea::NmeaConfigFromSettings(form.Settings()));
    work.AutoDetectFrom(sentences);

    auto combo = [&](const char* name) { return form.Control<QComboBox>(name); };
    // findText matches the whole text and its case, so "gp" does not find "GP". When nothing
    // matches, the box keeps its selection and the result is false.
    auto choose = [&](const char* name, const std::string& text) {
      const int i = combo(name)->findText(QString::fromStdString(text));
      if (i >= 0) combo(name)->setCurrentIndex(i);
      return i >= 0;
    };
    auto choices = [&](const char* name) {
      QStringList l;
      for (int i = 0; i < combo(name)->count(); ++i) l << combo(name)->itemText(i);
      return l.join(", ").toStdString();
    };
    // Applied after the detection so that the named options win. An unknown talker or source
    // returns before SaveSettings below is reached.
    if (!sounderTalker.empty()) {
      if (!choose("cbxSndTalker", sounderTalker))
        return Usage(("--sounder-talker is one of " + choices("cbxSndTalker")).c_str());
      // The detected depth sentence may belong to another talker, so it is chosen again from what
      // this talker sent.
      const std::string depth = DepthSentenceOf(ids, sounderTalker);
      if (!depth.empty()) choose("cbxDepth", depth);
    }
    if (!positionSource.empty() && !choose("cbxPosSource", positionSource))
      return Usage(("--position-source is one of " + choices("cbxPosSource")).c_str());
    form.SaveSettings();

    auto shown = [&](const char* name) { return combo(name)->currentText().toStdString(); };
    const std::string posTalker = shown("cbxPosTalker"), posSource = shown("cbxPosSource");
    const std::string sndTalker = shown("cbxSndTalker"), depth = shown("cbxDepth");
    std::printf("Detected in %s (%zu sentences): position talker %s, position sentence %s, date-time %s, "
                "sounder talker %s, depth sentence %s\n",
                recording.c_str(), sentences.size(), posTalker.c_str(), posSource.c_str(),
                shown("cbxDateTime").c_str(), sndTalker.c_str(), depth.c_str());

    // Where the recording's data is not where the choices look, say which option would find it.
    auto count = [&](const std::string& id) {
      auto it = ids.find(id);
      return it == ids.end() ? 0 : it->second;
    };
    if (!count("$" + posTalker + posSource)) {
      bool hinted = false;
      // Only the first source with data is suggested, in this order. The selected one cannot come
      // up, as its count is already known to be zero.
      for (const char* s : {"GLL", "GGA", "RMC"})
        if (!hinted && count("$" + posTalker + s)) {
          std::printf("positions from %s in %s: try --position-source %s\n", posTalker.c_str(), s, s);
          hinted = true;
        }
      if (!hinted) std::printf("no %s positions from talker %s in the recording\n", posSource.c_str(), posTalker.c_str());
    }
    // Without a date the hub stamps the PC's clock, and the logging service takes one sample a
    // PC second: played faster, some of the recording's seconds are never sampled.
    const std::string dateTime = shown("cbxDateTime");
    bool dated = false;
    for (const std::string& line : sentences) {
      const std::string id = IdOf(line);
      // Only the position talker's own date-time sentence counts; a date from another talker is
      // passed over.
      if (id != "$" + posTalker + dateTime) continue;
      std::vector<std::string> f;
      // Splits at commas and keeps empty fields, so "a,,b" gives three and the positions stay
      // fixed. Field 0 is the identifier, and the last field still carries the checksum and line
      // ending.
      for (size_t at = 0, next; at != std::string::npos; at = next == std::string::npos ? next : next + 1) {
        next = line.find(',', at);
        f.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
      }
      // ZDA has its day, month and year in fields 2 to 4, and all three must be filled. Otherwise
      // the date is looked for as six characters in field 9, where RMC has it. The size tests come
      // first so that a short sentence is never indexed past its end.
      dated |= dateTime == "ZDA" ? f.size() > 4 && !f[2].empty() && !f[3].empty() && !f[4].empty()
                                 : f.size() > 9 && f[9].size() >= 6;
      if (dated) break;
    }
    if (!dated)
      std::printf("no date in the recording's %s: the fix time is the PC's, one sample a second (--speed 1 keeps "
                  "every second)\n", dateTime.c_str());
    if (!count("$" + sndTalker + depth)) {
      std::vector<std::string> others;
      // Collects the other talkers that sent depths, each once. An identifier of six characters is
      // "$", a two-letter talker and a three-letter type, so "$SDDBT" gives "SD".
      for (const auto& [id, n] : ids)
        if (id.size() == 6 && id[0] == '$' && (id.ends_with("DBT") || id.ends_with("DPT") || id.ends_with("DBS") || id.ends_with("DBK")))
          if (const std::string t = id.substr(1, 2); t != sndTalker && std::find(others.begin(), others.end(), t) == others.end())
            others.push_back(t);
      for (const std::string& t : others)
        std::printf("depth sentences from %s: try --sounder-talker %s\n", t.c_str(), t.c_str());
      if (others.empty()) std::printf("no depth sentences in the recording\n");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ORVKeelby3D: %s\n", e.what());
    return 1;
  }
  // Hints do not count as failure: the settings were saved, so the result is 0.
  return 0;
}

}  // namespace hub
