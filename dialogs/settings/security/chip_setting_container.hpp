#pragma once
// The modal "Chip Settings" dialog that shows a family's settings pages as the
// tabs of one tab control. A container lists its page kinds once, each with a
// bit of the tab mask, a title, a template, how the page is filled from the
// container's members and how its values come back. The frame creates only
// the pages whose bit is set, owns them (they go with the container whatever
// the mask is later), shows the selected one, and on OK moves the focus first
// (so a page stores a typed value), copies every page back in bit order and
// runs the container's check before it closes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/base/dialog_resize.hpp"

namespace quillon::settings {

inline constexpr int kIdSettingsTab = 1405;

class CChipSettingContainer : public CDialogResize {
 public:
  CChipSettingContainer(UINT templateId, CWnd* parent);
  ~CChipSettingContainer() override;

  int m_nCurTab = 0;
  unsigned m_uTabMask = 0;
  CTabCtrl m_tabCtrl;

  // The page of a kind, null when it was not created.
  CDialog* Page(int bit) const;
  template <class P>
  P* PageAs(int bit) const {
    return dynamic_cast<P*>(Page(bit));
  }
  // Tab index of a created page, -1 when it has none.
  int TabOf(int bit) const;

 protected:
  // Adds a page kind. `make` returns the page filled from the members (null:
  // no page for this part); `store` copies it back on OK.
  template <class P>
  void AddPage(int bit, std::string title, UINT templateId, std::function<std::unique_ptr<P>()> make,
               std::function<void(P&)> store) {
    AddPageKind(
        bit, std::move(title), templateId, [make] { return std::unique_ptr<CDialog>(make()); },
        [store](CDialog& d) { store(static_cast<P&>(d)); });
  }
  // A page created with its inputs set by `load`.
  template <class P, class... Args>
  void AddPage(int bit, std::string title, std::function<void(P&)> load, std::function<void(P&)> store, Args... args) {
    UINT templateId = 0;  // 0: the page's own template
    if constexpr (requires { P::kTemplateId; }) templateId = P::kTemplateId;
    AddPage<P>(bit, std::move(title), templateId, std::function<std::unique_ptr<P>()>([load, args...] {
                 auto p = std::make_unique<P>(args...);
                 load(*p);
                 return p;
               }),
               std::move(store));
  }

  // A title that depends on the part (set from Prepare).
  void SetPageTitle(int bit, std::string title);

  // Height fitting: none, measured against a reference page (the tab keeps
  // 25 pixels below it), or a fixed number of pixels.
  void FitMeasured(int referenceBit) { m_fit = Fit::Measured, m_fitValue = referenceBit; }
  void FitFixed(int pixels) { m_fit = Fit::Fixed, m_fitValue = pixels; }
  // Called after the pages were stored; false keeps the dialog open.
  virtual bool Validate() { return true; }
  // Before the pages are made (the chip record).
  virtual void Prepare() {}

  bool m_bFocusOnOk = true;
  bool m_bCenter = true;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOkCommand();
  void OnSelChange(NMHDR* hdr, LRESULT* result);
  void ShowCurrentPage();
  DECLARE_MESSAGE_MAP()

 private:
  struct PageKind {
    int bit = 0;
    std::string title;
    UINT templateId = 0;
    std::function<std::unique_ptr<CDialog>()> make;
    std::function<void(CDialog&)> store;
    std::unique_ptr<CDialog> page;
    int tab = -1;
  };
  enum class Fit { None, Measured, Fixed };

  void AddPageKind(int bit, std::string title, UINT templateId, std::function<std::unique_ptr<CDialog>()> make,
                   std::function<void(CDialog&)> store);
  void FitHeight();
  void CenterOnOwner();

  std::vector<PageKind> m_kinds;  // ascending bits
  Fit m_fit = Fit::None;
  int m_fitValue = 0;
};

// The fixed-size loss a measured fit gives: the tab control keeps 25 pixels
// below its reference page.
int MeasuredFitLoss(int tabBottom, int pageBottom);

}  // namespace quillon::settings
