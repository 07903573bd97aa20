/*
 * Builds the About box from the dialog resource IDD_ABOUTBOX, adding nothing.
 */
#include "aboutdlg.h"

#include "res/resource.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(IDD_ABOUTBOX, parent) {}
