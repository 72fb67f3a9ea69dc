// The hub's own main(), compiled under another name so that a test drives the real program's
// windows in its own process. The program's headers come first, unrenamed.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSocketNotifier>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "Common/livedata/ShipDataX.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "instrumenthub/core/LivePublisher.h"
#include "instrumenthub/nmea/NmeaDispatcher.h"
#include "instrumenthub/panel/AllUsersProfile.h"
#include "instrumenthub/panel/TideMain.h"
#include "instrumenthub/sentencework/SentenceWork.h"
#include "instrumenthub/simlink/HubSim.h"
#include "instrumenthub/tide/TideLiveLink.h"
#include "instrumenthub/tidelink/HubTide.h"
#include "platform/winmsg/WinMsg.h"

#define main OrvKeelby3DMain
#include "instrumenthub/main.cpp"
#undef main
