// The key records of an exported Jozrek or Krivax project: what a Start on the
// secure side would write beside the regions, so that the project programs
// the same chip.
#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"
#include "flows/families/jozrek_offline.hpp"
#include "flows/families/krivax_keys.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

constexpr const char* kSecureKeyTag = "<SecureKey>";
constexpr const char* kKabl2Tag = "<KABL2_INFO>";
constexpr const char* kRotpkTag = "<ROTPK>";
// The root key's record forms: a P-256 key, and a P-521 key whose last byte
// carries the key's flag.
constexpr size_t kRotpkP256 = 64, kRotpkP521 = 160, kRotpkFlagByte = 159;

bool RecordLength(size_t n) { return n == kRotpkP256 || n == kRotpkP521; }

}  // namespace

void CDialogJozrekGroup::ExportProject() {
  Lock();
  ReadWindowValues();
  StoreSettings();
  // A Jozrek project starts its images at their regions' bases.
  const bool offsets = !IsKrivax() && ((m_layout.Find(flows::kRegionAprom) && m_apromOffset) || m_apromNsOffset);
  Unlock();
  if (offsets) {
    MessageBox(LoadResString(IDS_NO_EXPORT_OFFSET, "IDS_NO_EXPORT_OFFSET").c_str(), nullptr, MB_ICONERROR);
    return;
  }
  CFlowFamilyDialog::ExportProject();
}

void CDialogJozrekGroup::ExportKeyRecords(CAppConfig_All* project, const CString& containerPath) {
  const CAppConfig_All& c = *m_pConfig;
  const std::string container = containerPath.str();
  Lock();
  // The side the last connect reached. A Krivax window that has met no chip
  // yet counts as secure: its key file is the user's choice, not the chip's.
  const bool identified = m_layout.partCode != 0;
  const bool secure = SecureSideReachable();
  const bool newBootRom = !IsKrivax() && NewBootRom();
  const std::vector<uint8_t> kabl2 = m_kabl2Info;
  const bool p521Part = identified && m_layout.record.keyMeta521 != 0xFFFFFFFFu;
  const MFilePath secureKey(c.jozrek_file_securekey, c.jozrek_name_securekey);
  const std::string rotpkFile = c.krivax_file_rotpk;
  Unlock();

  if (!IsKrivax()) {
    project->jozrek_file_securekey = container;
    project->jozrek_name_securekey = kSecureKeyTag;
    if (!secure) return;
    if (!c.jozrek_file_securekey.empty()) ExportRegionFile(containerPath, kSecureKeyTag, secureKey, 0xFF, false);
    // Only the newer boot ROM takes the KaBL2 information, and only while the
    // settings hand the information block over to it.
    if (newBootRom && project->jozrek_ib_write_flag == flows::kJozrekKabl2Tag &&
        kabl2.size() >= flows::kKabl2InfoLeast && kabl2.size() <= flows::kKabl2InfoMost)
      ExportRegionData(containerPath, kKabl2Tag, kabl2);
    return;
  }

  project->krivax_file_rotpk = container;
  project->krivax_name_rotpk = kRotpkTag;
  if (!secure || !project->jozrek_program_option_write || !project->jozrek_program_securekey) return;
  uint32_t& word = project->krivax_ks_otpkey_write_flag;
  std::vector<uint8_t> rotpk;
  if (word & flows::kKsRotpk) {
    // The key as a Start would take it: the one held, else the chosen file's.
    Lock();
    rotpk = m_rotpkKey;
    Unlock();
    if (!RecordLength(rotpk.size()) && !rotpkFile.empty()) {
      bool loaded = false;
      flows::LoadRotpkFile(rotpkFile, rotpk, loaded);
    }
    if ((word & flows::kKsRotpkP521) && !p521Part)
      throw CICEException("This Part No. cannot support P-521 ROTPK programmimg!", 1);
    // A key marked P-521 needs the record form with its flag byte.
    const size_t need = (word & flows::kKsRotpkP521) ? kRotpkP521 : 0;
    if (!RecordLength(rotpk.size()) || (need && rotpk.size() != need))
      throw CICEException(LoadResString(IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE").str(), 1);
  }
  // The OTP keys come from the key-store dialog's files, which a project does
  // not carry.
  if (word & flows::kKsOtpKeys) throw CICEException("The options of OTP Key can not be exported!", 1);
  if (!(word & flows::kKsRotpk)) return;
  if (word & flows::kKsRotpkP521) rotpk[kRotpkFlagByte] = (word & flows::kKsRotpkFlag) ? 1 : 0;
  ExportRegionData(containerPath, kRotpkTag, rotpk);
}

}  // namespace quillon::families
