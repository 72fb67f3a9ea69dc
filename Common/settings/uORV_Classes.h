#pragma once
// The records that hold a program's global state (one global of each per program), the mark
// table, and the boot log.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Folders and grid geometry.
struct TConfigRecord {
    int32_t GridSize = 1024;  // cells per side of the height grid: 512 or 1024
    int32_t GridRows = 1024;
    int32_t HalfGrid = 512;
    int32_t ThirdGrid = 341;
    int32_t ThreeQuarterGrid = 768;
    int32_t TerrainQualityDistance = 0;
    int32_t ScreenSize = 0;
    int32_t DebugRunMode = 0;
    bool Wireframe = false;
    bool ClearLiveData = false;
    bool WindowBorders = true;
    bool Classic = false;
    std::string DefaultDB;
    std::string DataPath;
    std::string ProgramPath;
    std::string InstallPath;
    std::string ConfigFileName;  // resolved on first use, kept until the next InitPaths

    // Sets the grid size with the grid rows and the three derived values.
    void SetGridSize(int32_t size) {
        GridSize = size;
        GridRows = size;
        HalfGrid = size / 2;
        ThirdGrid = size / 3;
        ThreeQuarterGrid = (size / 4) * 3;
    }
};

struct TLakeRecord {
    bool Active = false;
    int32_t LakeAltitude = 0;  // metres
    int32_t SeaHeight = 0;     // profile key SeaHeight
    std::string LakeName;
};

struct TPaletteRecord {
    int32_t DLow = 0;     // Pal-DLow
    int32_t DHigh = 100;  // Pal-DHigh
    std::string DName;    // Pal-DName
    std::string RHName;   // Pal-RHName
};

// One mark, line or track.
struct TMarkRecord {
    int32_t Key = 0;    // MLKEY
    int32_t State = 0;  // working state (the track recorder's)
    double Lat = 0;
    double Lon = 0;
    double LastLat = 0;  // a track's last recorded point
    double LastLon = 0;
    int32_t GroupKey = 0;  // GRPID
    int32_t Height = 0;
    int32_t MLType = 0;  // below 100 marks; 100 line, 101 boat track, 102 net track; -1 after the last row
    int32_t Colour = 0;
    double Date = 0;
    std::string Desc;  // at most kMaxDescLength characters
    uint8_t OnPlotter = 0;
    int16_t LimitState = 0;
    int32_t Locked = 0;

    static constexpr size_t kMaxDescLength = 80;
};

// A one-key mark drop (function keys F2 to F8).
struct TDropKey {
    uint32_t Colour = 0;
    int16_t Symbol = 0;
};

// Display, mode and exchange state of the plotter.
struct TBenthoraRecord {
    bool PinPDisplay = false;  // the second view is drawn
    bool ShowIntro = false;    // DisplayIntro
    int16_t PinPCam = 0;
    bool PinPOnRight = false;
    int16_t PinPSize = 0;
    int16_t PinPCoverage = 0;
    int16_t PinPFrameRate = 0;
    int16_t PinPFrameCounter = 0;
    bool UseTCP = false;
    bool NetReloadPending = false;
    bool ShowErrors = false;
    bool TerrainRefreshPending = false;
    bool UseNetOpening = false;
    bool UseNetSpread = false;
    bool DynamicRH = false;
    bool DynamicDepth = false;
    bool EnableRH = false;
    bool PointsReloaded = false;
    bool PointEditorOpen = false;
    bool SeaLevel = false;
    int16_t SeaAlpha = 0;
    int16_t RHInterpolate = 0;
    int16_t SmoothLevel = 0;
    int32_t PlotterMarkSize = 0;
    int32_t LineHeight = 0;
    int32_t MarkHeight = 0;
    int32_t LineScale = 0;
    int32_t MarkScale = 0;
    int32_t TrackWidth = 0;
    int16_t UserLanguage = 0;
    int32_t PlotterLineHeight = 0;
    int32_t PlotterMarkHeight = 0;
    int32_t DepthScale = 10;  // stored depth units per metre: 10 inshore, 1 deep sea
    int32_t BackupReminder = 0;
    int32_t TrackMetres = 0;
    int32_t MapResolution = 0;
    int32_t CellSizeInUse = 0;
    int32_t ScreenScale = 100;
    int32_t DualMode = 0;
    int32_t StationRange = 0;
    int32_t Interface = 0;
    int32_t VEMode = 0;
    int32_t ShowBoat = 0;
    int32_t TextureUnits = 0;
    int32_t SharedMemoryVersion = 0;
    int32_t SelectedMark = -2;  // -2: none
    int32_t LightAngle = 0;
    int32_t TerrainCameraResolution = 0;
    int32_t HVTime = 0;
    int32_t BearingMeas = 0;
    int16_t RegridSize = 0;
    float RegridStep = 0.001f;
    bool DisplayCompass = false;
    bool LightAuto = false;
    bool Inshore = true;
    bool ContourMode = false;
    bool UseTide = false;
    bool UseEtopoData = false;
    bool GhostCursor = false;
    bool GhostMapView = false;
    bool WidestArea = false;
    bool PlotterMarksAvailable = false;
    bool LoadMarks = false;
    bool AutoColour = false;
    bool RenderLand = false;
    bool LastCamera = false;
    bool SharePlotter = false;
    bool ShowAllML = false;
    double LastBackup = 0;
    uint8_t PlotterFamily = 0;  // 1 SeaPlot, 2 C-Plot
    std::string CurrentProfile;
    std::string StartupState;  // "GRAPHICCARDPROBLEM", "MISSINGDB", an error text, or empty
    std::string DepthUnitAbbrev = "m";
    std::string TableKind = "I";   // "I" inshore, "Y" deep sea
    std::string ModeLetter = "I";  // "I" inshore, "K" deep sea
    std::string PlotterVersion;
    std::string GraphicsRenderer;
    std::string BoatModelPath;
    double MapCursorLat = 0;  // both zero: no position pending
    double MapCursorLon = 0;
    int32_t ContourColour = 0;
    int32_t BoatTrackColour = 0;
    int32_t NetTrackColour = 0;
    int32_t ContourSize = 0;
    bool DepthView = false;
};

namespace uORV_Classes {

constexpr int kMarkTableSize = 2001;  // entry 0 is the header, 1..2000 the rows
constexpr int kDropKeyCount = 7;

// The program's globals.
extern TConfigRecord ConfigRecord;
extern TBenthoraRecord BenthoraRecord;
extern TLakeRecord LakeRecord;
extern TPaletteRecord PaletteRecord;
extern std::array<TDropKey, kDropKeyCount> DropKeys;
extern std::array<TMarkRecord, kMarkTableSize> MarkTable;
extern std::string BootLogPath;  // empty: the data folder's "BenthoraBootLog.txt"
// One line per mark group: the key as decimal text, "=", the description.
extern std::vector<std::string> GroupList;

// Appends one line ("dd-mmm-yy hh:nn:ss", two blanks, the text) to the boot log, or starts the
// log anew with it. Errors are swallowed: the program goes on without the line.
void WriteBootLog(const std::string& text, bool append);

// The boot log's time stamp for a local time.
std::string BootLogTimeStamp(int year, int month, int day, int hour, int minute, int second);

}  // namespace uORV_Classes
