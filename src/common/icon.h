#pragma once
// The program's icon, at every size it is drawn in.

#include <QIcon>

QIcon programIcon();
