// The one application object of the program.
#include "app/DepotwardenApp.h"

CDepotwardenApp theApp;
