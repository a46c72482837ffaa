// The order-form export of the voice windows: the connected chip's APROM (and
// the board's SPI flash) read again, then the form family of the part completes
// its dialog and the order-form files are written.
#include <memory>
#include <optional>
#include <utility>

#include "dialogs/families/voice/dialog_voice.hpp"
#include "dialogs/families/voice/voice_frm_dialogs.hpp"
#include "dialogs/families/voice/voice_range_dialogs.hpp"
#include "flows/plan.hpp"
#include "flows/families/voice_order_form.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

CString FrmRes(UINT id, const char* name) { return LoadResString(id, name); }
#define FRES(id) FrmRes(::id, #id)

}  // namespace

void CDialogVoiceEx::OnExportFrm() { StartFrmExport(false); }
void CDialogVoiceEx::OnExportFrmWithSpi() { StartFrmExport(true); }

void CDialogVoiceEx::StartFrmExport(bool withSpi) {
  Lock();
  // A Haxvel part's form is its APROM: a part whose APROM was not found has
  // nothing to put in it.
  const flows::RegionLayout* aprom = flows::RegionBounds(m_layout, flows::kRegionAprom);
  const bool connected =
      IsState(kStateConnected) && m_layout.productId != 0 && (!Haxvel() || (aprom && aprom->size != 0));
  const uint32_t size = m_spiFlashSize;
  const uint32_t readLength = m_pConfig->m_extStorage[Channel()].readLength;
  Unlock();
  if (!connected) {
    AfxMessageBox(FRES(IDS_WAIT_CHIP_CONNECT).c_str(), MB_ICONERROR);
    return;
  }
  uint32_t spiLength = 0;
  if (withSpi) {
    // The SPI part of the form starts at the flash's first byte.
    CDialog_PartialRead_Klozar_ExtStorage dlg(0, readLength, (size ? size : 0x1000000u) - 1, true, this);
    if (dlg.DoModal() != IDOK) return;
    spiLength = static_cast<uint32_t>(dlg.m_length);
  }
  Lock();
  // The form is written from what the chip holds now: the read comes first and
  // the window writes the form once the worker told it the read is done.
  m_frmExport = withSpi ? FrmExport::WithSpi : FrmExport::Aprom;
  m_readChipRequest = true;
  m_readBackSuppressed = false;
  if (withSpi) m_spiReadRequest = std::make_pair(0u, spiLength);
  const bool started = ChangeState(kStateConnected, kStateConnect);
  if (!started) {
    m_frmExport = FrmExport::None;
    m_spiReadRequest.reset();
  }
  Unlock();
  if (!started) AfxMessageBox(FRES(IDS_WAIT_CHIP_CONNECT).c_str(), MB_ICONERROR);
}

bool CDialogVoiceEx::OnFamilyProgress(WPARAM code, LPARAM value, LRESULT* result) {
  if (code != kCodeExportFrm) return CFlowFamilyDialog::OnFamilyProgress(code, value, result);
  ExportFrm(value != 0);
  *result = 0;
  return true;
}

void CDialogVoiceEx::ExportFrm(bool withSpi) {
  Lock();
  const auto take = [this](int kind) {
    const auto it = m_onBoard.find(kind);
    return it == m_onBoard.end() ? std::vector<uint8_t>{} : it->second;
  };
  const std::vector<uint8_t> aprom = take(flows::kRegionAprom);
  const std::vector<uint8_t> spi = withSpi ? take(flows::kRegionExternalFlash) : std::vector<uint8_t>{};
  const std::string part = m_layout.record.partName;
  const uint32_t config0 = m_layout.config[0];
  const uint32_t map0 = m_layout.chipInfo.size() > flows::kVoiceDevice1 ? m_layout.chipInfo[flows::kVoiceDevice1] : 0;
  const uint32_t productId = m_layout.productId;
  Unlock();
  // A part without a form family has no order form.
  FrmFamily family;
  if (Haxvel() && (part == "Jivrax" || part == "Ilzmor"))
    family = FrmFamily::Jivrax;
  else if (!Haxvel() && part == "Lexvorn")
    family = FrmFamily::Lexvorn;
  else if (!Haxvel() && part == "Mizrok")
    family = FrmFamily::Mizrok;
  else
    return;
  if (aprom.empty()) {
    AfxMessageBox(FRES(IDS_EXPORT_FRM_FAIL).c_str(), MB_ICONERROR);
    return;
  }
  CDialogExportFRM::Input in;
  // The Jivrax form counts the image's last 16 bytes as erased.
  const uint32_t imageSum =
      family == FrmFamily::Jivrax ? JivraxImageSum(aprom) : ImageSum(aprom, static_cast<uint32_t>(aprom.size()));
  in.imageChecksum = imageSum;
  in.config0 = config0;
  in.map0 = map0;
  in.map2 = productId;
  in.spiLength = static_cast<uint32_t>(spi.size());
  in.spiSum = ImageSum(spi, in.spiLength);
  in.withSpi = withSpi;
  if (family == FrmFamily::Mizrok) in.image = aprom;
  std::unique_ptr<CDialogExportFRM> dlg;
  if (family == FrmFamily::Jivrax)
    dlg = std::make_unique<CDialogExportFRM_Jivrax>(m_pConfig, std::move(in), this);
  else if (family == FrmFamily::Lexvorn)
    dlg = std::make_unique<CDialogExportFRM_Lexvorn>(m_pConfig, std::move(in), this);
  else
    dlg = std::make_unique<CDialogExportFRM_Mizrok>(m_pConfig, std::move(in), this);
  if (dlg->DoModal() != IDOK) return;
  flows::FrmInput frm;
  frm.partNumber = dlg->GetPartNumber(&frm.partFlag);
  m_pConfig->klozar_frm_chip = frm.partNumber;
  m_pConfig->klozar_frm_customer = dlg->m_customer;
  m_pConfig->klozar_frm_customer_code = dlg->m_customerCode;
  m_pConfig->klozar_frm_private_key = dlg->m_pKey;
  m_pConfig->klozar_frm_file = dlg->m_formPath;
  // A form whose SPI image no mask-ROM part holds cannot be ordered.
  const std::optional<uint32_t> padding = withSpi && !spi.empty() ? dlg->GetSpiPaddingCount() : 0u;
  if (!padding) {
    AfxMessageBox((FRES(IDS_EXPORT_FRM_FAIL).str() + "\n" + FRES(IDS_EXCEED_EXTSTORAGE).str()).c_str(), MB_ICONERROR);
    return;
  }
  frm.image = aprom;
  frm.imageChecksum = family == FrmFamily::Mizrok ? dlg->GetImageChecksum() : imageSum;
  frm.config0 = dlg->GetConfig0();
  frm.map0 = dlg->GetMap0Word();
  frm.map2 = dlg->GetMap2Word();
  frm.formPath = dlg->m_formPath;
  frm.pKey = dlg->m_pKey;
  frm.customer = dlg->m_customer;
  frm.customerCode = dlg->m_customerCode;
  frm.spiImage = spi;
  frm.paddingCount = *padding;
  frm.spiPart = dlg->GetSpiPartName();
  frm.withSpi = withSpi;
  frm.spiChecksum = dlg->SpiChecksum();
  const bool written = family == FrmFamily::Jivrax    ? flows::WriteFrmFile_Jivrax(frm)
                       : family == FrmFamily::Lexvorn ? flows::WriteFrmFile_Lexvorn(frm)
                                                      : flows::WriteFrmFile_Mizrok(frm);
  if (written)
    AfxMessageBox(FRES(IDS_EXPORT_FRM_OK).c_str(), MB_OK);
  else
    AfxMessageBox(FRES(IDS_EXPORT_FRM_FAIL).c_str(), MB_ICONERROR);
}

}  // namespace quillon::families
