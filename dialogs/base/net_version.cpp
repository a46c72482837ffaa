#include "dialogs/base/net_version.hpp"

#include <cstdio>
#include <thread>

#include "platform/os/registry.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace {
constexpr int kProgramBuild = 8062;
constexpr const char* kProgramSuffix = "r";
constexpr const char* kToolPage = "https://www.ostrel.example/quillon/download";
constexpr const char* kPluginPage = "https://www.ostrel.example/ide-plugins/download";
constexpr std::size_t kMaxText = 511;

std::optional<std::string> ReadText(const std::string& name) {
  auto text = quillon::os::CurrentUserRegistry().GetString(CNetVersion::kKey, name);
  if (text && text->size() > kMaxText) text->resize(kMaxText);
  return text;
}
}  // namespace

CNetVersion::CNetVersion() = default;
CNetVersion::~CNetVersion() = default;

std::optional<std::int64_t> ParseCheckDate(const std::string& text) {
  int y, mo, d, h, mi, s;
  char tail;
  if (std::sscanf(text.c_str(), "%d/%d/%d-%d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = 0;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

void CNetVersion::LoadFromRegistry(NetVersionResult& out) {
  out.latestVersion = 0;
  out.checkDate = 0;
  auto& reg = quillon::os::CurrentUserRegistry();
  if (!reg.CreateKey(kKey) && !reg.KeyExists(kKey)) return;
  auto number = [](const std::optional<std::string>& t, int& field) {
    if (t) field = std::atoi(t->c_str());
  };
  auto date = [](const std::optional<std::string>& t, std::int64_t& field) {
    if (!t) return;
    if (auto v = ParseCheckDate(*t)) field = *v;
  };
  number(ReadText("LatestVersion"), out.latestVersion);
  date(ReadText("CheckDate"), out.checkDate);
  date(ReadText("UpdateDate"), out.updateDate);
  date(ReadText("BrowseDate"), out.browseDate);
  int b = out.isBVersion ? 1 : 0;
  number(ReadText("IsBVersion"), b);
  out.isBVersion = b != 0;
  number(ReadText("NumberForTitles"), out.titleCount);
  char name[32];
  for (int i = 1; i <= out.titleCount && i <= 1000; ++i) {
    std::snprintf(name, sizeof name, "Title%d", i);
    auto title = ReadText(name);
    std::snprintf(name, sizeof name, "Link%d", i);
    auto link = ReadText(name);
    if (i > 5) continue;  // read, but only five are kept
    if (title) out.titles[i - 1] = *title;
    if (link) out.links[i - 1] = *link;
  }
  if (auto sub = ReadText("SubVersion")) out.subVersion = *sub;
}

NetVersionResult WaitForVersionCheck(std::time_t started, std::chrono::milliseconds limit,
                                     std::chrono::milliseconds period) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  CNetVersion store;
  for (;;) {
    NetVersionResult r;
    store.LoadFromRegistry(r);
    if (r.latestVersion != 0 && r.checkDate >= static_cast<std::int64_t>(started)) return r;
    if (std::chrono::steady_clock::now() >= deadline) return NetVersionResult{};
    // Called on a window thread: a worker's request to it is answered meanwhile.
    quillon::ui::PumpingWait([] { return false; }, static_cast<int>(period.count()));
  }
}

BEGIN_MESSAGE_MAP(CDialogNetVersion, CDialog)
ON_BN_CLICKED(1626, &CDialogNetVersion::OnYes)
ON_BN_CLICKED(1627, &CDialogNetVersion::OnNo)
END_MESSAGE_MAP()

CDialogNetVersion::CDialogNetVersion(int latest, int current, const std::string& latestSuffix,
                                     const std::string& currentSuffix, const std::string& caller,
                                     const NetVersionResult& received, CWnd* parent)
    : CDialog(kTemplate, parent),
      m_nLatest(latest),
      m_nCurrent(current),
      m_strLatestSuffix(latestSuffix),
      m_strCurrentSuffix(currentSuffix),
      m_strCaller(caller),
      m_received(received) {}

void CDialogNetVersion::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, 1624, m_strMessage);
}

BOOL CDialogNetVersion::OnInitDialog() {
  CDialog::OnInitDialog();
  const bool latest = m_nLatest < m_nCurrent || (m_nLatest == m_nCurrent && m_strLatestSuffix == m_strCurrentSuffix);
  if (latest) {
    m_strMessage = LoadResString(IDS_VERSION_IS_LATEST, "IDS_VERSION_IS_LATEST");
    for (int id : {1625, 1626, 1627}) GetDlgItem(id)->ShowWindow(SW_HIDE);
    GetDlgItem(IDOK)->ShowWindow(SW_SHOW);
  } else {
    CString a, b;
    a.Format("%d%s", m_nLatest, m_strLatestSuffix.c_str());
    b.Format("%d%s", m_nCurrent, m_strCurrentSuffix.c_str());
    m_strMessage = LoadResString(IDS_LATEST_VERSION, "IDS_LATEST_VERSION").str() + a.str() +
                   LoadResString(IDS_CURRENT_VERSION, "IDS_CURRENT_VERSION").str() + b.str();
  }
  m_strTarget = m_strCaller == "Quillon" ? kToolPage : kPluginPage;
  m_link.SetAutoSize(true);
  m_link.SetURL(m_strTarget);
  UpdateData(FALSE);
  return TRUE;
}

void CDialogNetVersion::OnYes() { m_link.OnClicked(); }

void CDialogNetVersion::OnNo() { OnOK(); }

void CDialogNetVersion::OnOK() {
  UpdateData(TRUE);
  EndDialog(IDOK);
}

bool ShowNetVersionDialog(std::time_t started, std::chrono::milliseconds limit, CWnd* parent) {
  const NetVersionResult r = WaitForVersionCheck(started, limit);
  if (r.latestVersion == 0) return false;
  CDialogNetVersion dlg(r.latestVersion, kProgramBuild, r.subVersion, kProgramSuffix, "Quillon", r, parent);
  dlg.DoModal();
  return true;
}
