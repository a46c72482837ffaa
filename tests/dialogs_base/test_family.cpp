/*
 * Connects the two buttons to the handlers that request worker states.
 */
#include "test_family.hpp"

namespace quillon::test {

BEGIN_MESSAGE_MAP(CDialog_TestFamily, CDialogMain)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_TestFamily::OnConnect)
ON_BN_CLICKED(IDC_START, &CDialog_TestFamily::OnStart)
END_MESSAGE_MAP()

}  // namespace quillon::test
