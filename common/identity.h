#pragma once
// Identity of the program: every user takes these values from here, never
// from a literal of its own.

const char* get__SVNREVISION();
const char* get__APP_NAME();
const char* get__CFG_NAME();
const char* get__APP_ORG_NAME();
const char* get__APP_ORG_DOMAIN();
const char* get__LIB_VEXACAM();
const char* get__LIB_VUDERER();
const char* get__LIB_DUZIVER();
const char* get__APP_VERSION();
const char* get__MODELW1();
const char* get__MODELW2();
const char* get__MODELW3();
const char* get__MODELW4();
bool g__EXTRA_BAR();
bool get__SUPPORT_SCAM();
bool get__SUPPORT_NAM();

// Scales a fixed widget pixel size for the display; the identity here.
int DpiScale(int v);

// Edge in pixels of the tool-bar icons.
constexpr int TOOLBARSIZE = 22;

// Rows of the language table in use; set at start-up.
extern int g_langcnt;
