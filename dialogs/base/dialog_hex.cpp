/*
 * Shows a borrowed byte buffer as a hexadecimal dump with a byte sum and a match label. The
 * setters store spans and, once the window exists, render the dump through the unit handler and
 * refresh both labels. The dump works on its own copy of the bytes, while the sum, the comparison
 * and saving read the borrowed span, so that span must still be alive when they run. A refresh
 * click reads nothing here: it sends a code to the window two levels up, and new bytes come back
 * through the setters.
 */
#include "dialogs/base/dialog_hex.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>
#include <unistd.h>

#include "platform/text/string_ids.hpp"

BEGIN_MESSAGE_MAP(CDialogHex, CDialog)
ON_BN_CLICKED(1674, &CDialogHex::OnChecksumClicked)
ON_BN_CLICKED(1675, &CDialogHex::OnMatchClicked)
ON_BN_CLICKED(1096, &CDialogHex::OnRefresh)
ON_BN_CLICKED(1100, &CDialogHex::OnRefreshExt)
ON_BN_CLICKED(1092, &CDialogHex::OnSaveAs)
ON_CONTROL_RANGE(BN_CLICKED, 1093, 1095, &CDialogHex::OnUnitClicked)
ON_WM_SIZE()
END_MESSAGE_MAP()

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

// Writes exactly the given number of digits, highest nibble first: 0x3F with 2 digits shifts by 4
// and then 0, giving "3F". Higher bits that do not fit are dropped.
void AppendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}
}  // namespace

// The flags are only stored here, since the controls do not exist yet; OnInitDialog turns them
// into visible or hidden controls.
CDialogHex::CDialogHex(BOOL showSaveAs, BOOL extRefresh, BOOL showChecksum, CWnd* parent)
    : CDialog(kTemplate, parent), m_bShowSaveAs(showSaveAs), m_bExtRefresh(extRefresh), m_bShowChecksum(showChecksum) {}

void CDialogHex::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1674, m_linkChecksum);
  DDX_Control(dx, 1675, m_linkMatch);
  DDX_Control(dx, 1096, m_btnRefresh);
  DDX_Control(dx, 1100, m_btnRefreshExt);
  DDX_Control(dx, 1092, m_btnSaveAs);
  DDX_Control(dx, 1098, m_editUnused);
  DDX_Control(dx, 1097, m_richEdit);
  DDX_Radio(dx, 1093, m_nUnit);
}

BOOL CDialogHex::OnInitDialog() {
  CDialog::OnInitDialog();
  for (CHyperLink* link : {&m_linkChecksum, &m_linkMatch}) {
    link->SetUnderline(0);
    link->SetColours(0x8000, 0x8000, 0x8000);
    link->SetWindowText("");
    link->SetAutoSize(TRUE);
  }
  m_linkChecksum.ShowWindow(m_bShowChecksum ? SW_SHOW : SW_HIDE);
  // Exactly one refresh button is visible. OnSize gives both the same rectangle, and the visible
  // one decides whether code 11 or 21 is sent.
  m_btnRefresh.ShowWindow(m_bExtRefresh ? SW_HIDE : SW_SHOW);
  m_btnRefreshExt.ShowWindow(m_bExtRefresh ? SW_SHOW : SW_HIDE);
  m_btnSaveAs.ShowWindow(m_bShowSaveAs ? SW_SHOW : SW_HIDE);
  m_richEdit.SetFont("Lucida Console", 11);
  // The member starts at -1, which selects no radio button; it must be 0 before the transfer to
  // the controls so that the byte view is preselected.
  m_nUnit = 0;
  UpdateData(FALSE);
  return TRUE;
}

void CDialogHex::SetBuffer(std::span<const std::uint8_t> data, const CString& emptyText) {
  SetBufferAt(data, 0, emptyText);
}

// The three members are stored first because RenderDump and the label update read them. Without a
// window nothing is drawn, and the values wait for a later setter call or unit click.
void CDialogHex::SetBufferAt(std::span<const std::uint8_t> data, std::uint32_t baseAddress, const CString& emptyText) {
  m_data = data;
  m_strEmpty = emptyText;
  m_uBaseAddress = baseAddress;
  if (m_hWnd) {
    // The id is ignored by the handler, which reads the radio buttons again, so the unit the user
    // chose survives a new buffer.
    OnUnitClicked(1093);
    UpdateChecksumAndMatch();
  }
}

void CDialogHex::SetCompareBuffer(std::span<const std::uint8_t> data) {
  m_compare = data;
  if (m_hWnd) UpdateChecksumAndMatch();
}

void CDialogHex::EnableControls(BOOL enable) {
  for (int id : {1092, 1096, 1100, 1093, 1094, 1095, 1097, 1674, 1675})
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(enable);
  EnableWindow(enable);
}

void CDialogHex::OnUnitClicked(UINT) {
  UpdateData(TRUE);
  // Radio index 0, 1 or 2 becomes a unit of 1, 2 or 4 bytes.
  RenderDump(m_nUnit == 0 ? 1 : (m_nUnit == 1 ? 2 : 4));
}

std::string CDialogHex::FormatDumpLine(std::span<const std::uint8_t> data, std::uint32_t baseAddress, int unitBytes,
                                       size_t line) {
  // A unit size other than 2 or 4 is treated as 1, so the divisions below never see zero.
  const size_t u = unitBytes == 2 ? 2 : (unitBytes == 4 ? 4 : 1);
  const size_t n = data.size();
  const size_t k = 16 / u;
  std::string out;
  const size_t first = line * 16;
  if (first >= n) return out;
  // Exact size of a full line: 8 address digits, 3 separator characters, 2 * u digits plus a space
  // per unit, and one more for the two-character line break. Bytes give 16 * 3 + 12 = 60.
  out.reserve(k * (2 * u + 1) + 12);
  AppendHex(out, baseAddress + static_cast<std::uint32_t>(first), 8);
  out += ":  ";
  const size_t bytes = std::min<size_t>(16, n - first);
  const size_t units = (bytes + u - 1) / u;
  for (size_t unit = 0; unit < units; ++unit) {
    std::uint32_t value = 0;
    for (size_t b = 0; b < u; ++b) {
      const size_t at = first + unit * u + b;
      // Units are little-endian: bytes 34 12 print as "1234". Positions past the end of the buffer
      // stay zero instead of being read.
      if (at < n) value |= static_cast<std::uint32_t>(data[at]) << (8 * b);
    }
    AppendHex(out, value, static_cast<int>(2 * u));
    // Only the last unit of a full line gets the line break; a shorter last line ends with a
    // space.
    out += unit + 1 == k ? "\r\n" : " ";
  }
  return out;
}

std::string CDialogHex::FormatDump(std::span<const std::uint8_t> data, std::uint32_t baseAddress, int unitBytes) {
  std::string out;
  for (size_t line = 0, lines = (data.size() + 15) / 16; line < lines; ++line)
    out += FormatDumpLine(data, baseAddress, unitBytes, line);
  return out;
}

std::uint16_t CDialogHex::ByteSum16(std::span<const std::uint8_t> data) {
  std::uint32_t sum = 0;
  // Overflow of the 32-bit sum cannot change its low 16 bits. For example, 258 bytes of 0xFF add
  // up to 0x100FE and give 0x00FE.
  for (std::uint8_t b : data) sum += b;
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

void CDialogHex::RenderDump(int unitBytes) {
  if (m_data.empty()) {
    m_richEdit.SetWindowText(m_strEmpty.c_str());
    return;
  }
  // The dump of a whole flash is large: the view draws the lines on screen, made
  // from a copy of the bytes the view keeps for as long as it shows them.
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(m_data.begin(), m_data.end());
  auto lines = std::make_shared<quillon::ui::LineSource>();
  lines->count = (bytes->size() + 15) / 16;
  // Everything is captured by value and the page itself is not, so a later setter call cannot
  // alter the lines already on display.
  lines->line = [bytes, base = m_uBaseAddress, unitBytes](size_t line) {
    return FormatDumpLine(*bytes, base, unitBytes, line);
  };
  m_richEdit.SetLines(std::move(lines));
}

void CDialogHex::UpdateChecksumAndMatch() {
  if (m_bShowChecksum) {
    if (!m_data.empty()) {
      m_linkChecksum.SetWindowText("");
      Invalidate(TRUE);
      const CString label = LoadResString(IDS_CHECKSUM, "IDS_CHECKSUM");
      m_linkChecksum.SetWindowText(
          quillon::text::SafeFormat("%s:%04x", label, static_cast<unsigned>(ByteSum16(m_data))));
    } else {
      m_linkChecksum.SetWindowText("");
    }
    m_linkChecksum.SetAutoSize(TRUE);
  }
  // A match means the data begins with the whole compare buffer; extra data after it is allowed.
  // The size test must come before std::equal, which would otherwise read past the end of shorter
  // data.
  const bool match = !m_data.empty() && !m_compare.empty() && m_data.size() >= m_compare.size() &&
                     std::equal(m_compare.begin(), m_compare.end(), m_data.begin());
  m_linkMatch.SetWindowText(match ? LoadResString(IDS_FILE_MATCH, "IDS_FILE_MATCH").c_str() : "");
  m_linkMatch.SetAutoSize(TRUE);
}

void CDialogHex::OnMatchClicked() {
  // The label text doubles as the match flag: empty means no match, so a click does nothing.
  if (m_linkMatch.GetWindowTextString().IsEmpty()) return;
  MessageBox(LoadResString(IDS_FILE_MATCH_MSG, "IDS_FILE_MATCH_MSG").c_str(), nullptr, MB_ICONINFORMATION);
}

void CDialogHex::SendToFamily(WPARAM code) {
  CWnd* tab = GetParent();
  CWnd* family = tab ? tab->GetParent() : nullptr;
  if (family) family->SendMessage(kProgressMessage, code, 0);
}

void CDialogHex::OnRefresh() { SendToFamily(11); }
void CDialogHex::OnRefreshExt() { SendToFamily(21); }

void CDialogHex::OnSaveAs() {
  std::error_code ec;
  // The file dialog may change the process's current folder, so it is remembered here and restored
  // at the end, also after a cancel.
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  CFileDialog dlg(FALSE, "bin", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING,
                  LoadResString(IDS_BINARY_FILES2, "IDS_BINARY_FILES2").c_str(), this);
  if (dlg.DoModal() == IDOK) {
    const std::filesystem::path path = dlg.GetPathName().str();
    // Written under a temporary name and renamed, so a failed save leaves
    // no truncated file behind and is reported as a failure.
    std::filesystem::path temp = path;
    // The temporary file stays in the target's folder, which keeps the rename within one file
    // system; the process id keeps two running programs apart.
    temp += ".tmp" + std::to_string(::getpid());
    std::string error;
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      if (!out) {
        error = std::error_code(errno, std::generic_category()).message();
      } else {
        if (!m_data.empty())
          out.write(reinterpret_cast<const char*>(m_data.data()), static_cast<std::streamsize>(m_data.size()));
        // Closing flushes the buffered bytes, so a full disk may show up only here; the stream is
        // tested afterwards for that reason.
        out.close();
        if (!out) error = "The file could not be written.";
      }
    }
    if (error.empty()) {
      std::filesystem::rename(temp, path, ec);
      if (ec) error = ec.message();
    }
    if (!error.empty()) {
      // Reusing ec is harmless because the message is already held in error. Removing a file that
      // was never created is not an error.
      std::filesystem::remove(temp, ec);
      MessageBox((quillon::text::SafeFormat("%s: %s", path.string(), error)).c_str(), nullptr, MB_ICONERROR);
    } else {
      MessageBox(quillon::ui::FormatRes(IDS_DATA_SAVED_PS, "IDS_DATA_SAVED_PS", path.string()).c_str(), nullptr, MB_OK);
    }
  }
  if (!folder.empty()) std::filesystem::current_path(folder, ec);
}

void CDialogHex::OnSize(UINT, int, int) {
  // A size message can arrive before the controls are attached.
  if (!m_btnSaveAs.m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  CRect save;
  m_btnSaveAs.GetWindowRect(&save);
  ScreenToClient(&save);
  const int w = save.Width(), h = save.Height();
  const int right = client.right - 12;
  const int bottom = client.bottom - 2;
  // The column is built upwards from the bottom right corner. With a 600 x 400 client and 80 x 24
  // buttons, refresh is at (508, 374) to (588, 398) and save at (508, 347) to (588, 371).
  const CRect refresh(right - w, bottom - h, right, bottom);
  m_btnRefresh.MoveWindow(refresh);
  m_btnRefreshExt.MoveWindow(refresh);
  const CRect saveAs(refresh.left, refresh.top - 3 - h, refresh.right, refresh.top - 3);
  m_btnSaveAs.MoveWindow(saveAs);
  CRect label;
  m_linkMatch.GetWindowRect(&label);
  m_linkMatch.MoveWindow(saveAs.left - 1, saveAs.top - 22, 0, label.Height());
  m_linkMatch.SetAutoSize(TRUE);
  if (m_bShowChecksum) {
    m_linkChecksum.GetWindowRect(&label);
    m_linkChecksum.MoveWindow(saveAs.left - 1, saveAs.top - 42, 0, label.Height());
    m_linkChecksum.SetAutoSize(TRUE);
  }
  int y = client.top + 6;
  for (int id : {1093, 1094, 1095}) {
    CWnd* radio = GetDlgItem(id);
    if (!radio) continue;
    CRect r;
    radio->GetWindowRect(&r);
    radio->MoveWindow(saveAs.left - 1, y, r.Width(), r.Height());
    y += r.Height() + 4;
  }
  CRect edit;
  m_richEdit.GetWindowRect(&edit);
  ScreenToClient(&edit);
  // The dump keeps its left edge and takes the width up to 12 pixels before the column; a very
  // narrow page gives 0, not a negative width.
  m_richEdit.MoveWindow(edit.left, client.top + 1, std::max(0, saveAs.left - 12 - edit.left), client.Height() - 1);
}
