#include "launcher/iOSNative.h"
