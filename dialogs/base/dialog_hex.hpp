#pragma once
// CDialogHex: the child page that shows one memory buffer as a hexadecimal
// dump, with its 16-bit byte sum, a comparison with a second buffer, saving to
// a file and a request to the family dialog to read the data again. The view
// never owns the bytes: the caller keeps them alive and calls the setters
// again after changing them.
#include <cstdint>
#include <span>
#include <string>

#include "dialogs/base/hyperlink.hpp"
#include "platform/ui/ui.hpp"

class CDialogHex : public CDialog {
 public:
  static constexpr UINT kTemplate = 108;
  static constexpr UINT kProgressMessage = WM_APP + 1;

  CDialogHex(BOOL showSaveAs, BOOL extRefresh, BOOL showChecksum, CWnd* parent = nullptr);
  ~CDialogHex() override = default;

  // An empty span shows the empty text.
  void SetBuffer(std::span<const std::uint8_t> data, const CString& emptyText);
  void SetBufferAt(std::span<const std::uint8_t> data, std::uint32_t baseAddress, const CString& emptyText);
  void SetCompareBuffer(std::span<const std::uint8_t> data);
  void EnableControls(BOOL enable);

  // The dump text of a buffer in units of 1, 2 or 4 bytes.
  static std::string FormatDump(std::span<const std::uint8_t> data, std::uint32_t baseAddress, int unitBytes);
  // One line of it (16 bytes from line * 16), with its line break.
  static std::string FormatDumpLine(std::span<const std::uint8_t> data, std::uint32_t baseAddress, int unitBytes,
                                    size_t line);
  static std::uint16_t ByteSum16(std::span<const std::uint8_t> data);

  CHyperLink m_linkChecksum;
  CHyperLink m_linkMatch;
  CButton m_btnRefresh;
  CButton m_btnRefreshExt;
  CButton m_btnSaveAs;
  CEdit m_editUnused;
  CRichEditCtrl m_richEdit;
  int m_nUnit = -1;
  BOOL m_bShowSaveAs;
  BOOL m_bExtRefresh;
  BOOL m_bShowChecksum;
  std::span<const std::uint8_t> m_data;
  std::span<const std::uint8_t> m_compare;
  CString m_strEmpty;
  std::uint32_t m_uBaseAddress = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void OnChecksumClicked() {}
  void OnMatchClicked();
  void OnRefresh();
  void OnRefreshExt();
  void OnSaveAs();
  void OnUnitClicked(UINT id);
  void OnSize(UINT type, int cx, int cy);
  void RenderDump(int unitBytes);
  void UpdateChecksumAndMatch();
  DECLARE_MESSAGE_MAP()

 private:
  void SendToFamily(WPARAM code);
};
