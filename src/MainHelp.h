#pragma once
// The help page's place: Help/Tesmo.html in the folder that holds the executable.

#include <QString>

QString HelpFilePath();
