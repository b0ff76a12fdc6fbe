// QNCatalogHelper, the catalog helper application: started by the
// application with pipes on its standard input and output, it runs catalog
// scripts for it (see AppDelegate.h) after checking who its parent is.
#include "QNKit/Catalog/QNCatalogHelper/QNCatalogHelperMain.h"

int main() { return QNCatalogHelperMain(); }
