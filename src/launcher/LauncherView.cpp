#include "launcher/LauncherView.h"
