#pragma once
// A family window driven as its user does, through the headless host: connect,
// Start, disconnect and close. The family windows' tests share it.
#include <functional>
#include <utility>

#include "dialogs/families/common/flow_family_dialog.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {

// A family window whose Start asks neither whether to run a batch nor for a
// confirmation, as a Start driven to its end is.
template <class Dialog>
struct UnaskedWindow : Dialog {
  template <class... Args>
  explicit UnaskedWindow(Args&&... args) : Dialog(std::forward<Args>(args)...) {
    this->m_bBatchQuestionSuppressed = 1;
    this->m_bConfirmSuppressed = 1;
  }
};

class FamilyWindowTest : public SylvexDialogTest {
 protected:
  // What a run does beside the clicks. Each step is optional.
  struct RunSteps {
    // In the open window before the Connect (looks at the controls, or sets up
    // the answer to a question the connect asks).
    std::function<void()> beforeConnect;
    // On the connected window before the Start.
    std::function<void()> onConnected;
    // The end of the Start; by default a new box with the window at rest.
    std::function<bool()> ended;
  };
  // The window is connected and ready for a Start. The worker enters the
  // connected state before it posts that state's controls, so the Start being
  // enabled is waited for as well: then the controls are the connected ones.
  template <class Dialog>
  bool Connected(Dialog& d) {
    return PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
  }
  // Connects, runs a Start, disconnects and closes the window with OK; false
  // when it did not connect or the Start did not end.
  template <class Dialog>
  bool ConnectAndStart(Dialog& d, const RunSteps& steps = {}) {
    bool done = false;
    host.OnNextModal([&](CDialog&) {
      if (steps.beforeConnect) steps.beforeConnect();
      ui::ClickDlgItem(d, IDC_CONNECT);
      const bool connected = Connected(d);
      EXPECT_TRUE(connected) << WorkerStateName(d.GetState()) << " " << (BoxTexts().empty() ? "" : BoxTexts().back());
      if (connected) {
        if (steps.onConnected) steps.onConnected();
        const size_t before = host.MessageBoxes().size();
        ui::ClickDlgItem(d, families::IDC_FAMILY_START);
        done = PumpUntil([&] {
          if (!PostsHandled()) return false;
          if (steps.ended) return steps.ended();
          return host.MessageBoxes().size() > before &&
                 (d.IsState(kStateConnected) || d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter));
        });
      }
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    return done;
  }
};

}  // namespace quillon::test
