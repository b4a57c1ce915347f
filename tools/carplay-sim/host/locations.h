// Where carplay-sim finds its bundled data and the plug-in it loads.
#pragma once

#include <QString>

// The directory holding demo.json and the captures under nmea/.
QString bundledDataDir();
// The plug-in file the host loads.
QString pluginFile();
