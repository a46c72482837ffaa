/*
 * Routes WM_APP + 1 to OnProgress, which records the code.
 */
#include "support.hpp"

BEGIN_MESSAGE_MAP(FamilyWindow, CDialog)
ON_MESSAGE(WM_APP + 1, &FamilyWindow::OnProgress)
END_MESSAGE_MAP()
