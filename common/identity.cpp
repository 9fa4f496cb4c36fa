/*
 * Supplies fixed program strings and switches through functions. The strings are literals, so
 * callers may keep the pointers for the whole run and must not free them.
 */
#include "common/identity.h"

const char* get__SVNREVISION() { return "21341.20220828"; }
const char* get__APP_NAME() { return "Orvalis"; }
const char* get__CFG_NAME() { return "Orvalis"; }
const char* get__APP_ORG_NAME() { return "Norvane"; }
const char* get__APP_ORG_DOMAIN() { return "norvane.example"; }
const char* get__LIB_VEXACAM() { return "vexacam"; }
const char* get__LIB_VUDERER() { return "vuderer"; }
const char* get__LIB_DUZIVER() { return "duziver"; }
const char* get__APP_VERSION() { return "2.1"; }
// modelName in the camera list maps indexes 1 to 3 to the first three names.
const char* get__MODELW1() { return "MODELW1"; }
const char* get__MODELW2() { return "MODELW2"; }
const char* get__MODELW3() { return "MODELW3"; }
const char* get__MODELW4() { return "MODELW4"; }
bool g__EXTRA_BAR() { return true; }
bool get__SUPPORT_SCAM() { return true; }
bool get__SUPPORT_NAM() { return true; }

int DpiScale(int v) { return v; }
