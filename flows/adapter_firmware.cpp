#include "flows/adapter_firmware.hpp"

#include <cstring>
#include <fstream>
#include <mutex>

#include "flows/adapter_claim.hpp"
#include "link/ld_usb_hid.hpp"
#include "platform/os/os.hpp"
#include "platform/os/registry.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"

namespace quillon::flows {

std::atomic<bool> g_bNoFirmwarePrompt{false};

namespace {

constexpr UpdateKindRow kKinds[] = {
    {kKindFirstGen4K, 0, "ICE_ISP.bin", 4096, nullptr, 0, "Varrow1FW.bin", 0x100000, 4096, 0, 0, 16, 0x300000, 2, 512},
    {kKindFirstGen8K, 0, "ICE_ISP_8K.bin", 8192, nullptr, 0, "Varrow1FW.bin", 0x100000, 8192, 0, 0, 16, 0x300000, 2,
     512},
    {kKindSecondGen, 1, "Varrow2ISP_LD.bin", 4096, "Varrow2ISP_SP.bin", 4096, "Varrow2FW.bin", 0x100000, 4096, 0x200000,
     4096, 28, 0x300000, 2, 4096},
    {kKindThirdGen, 2, "Varrow3ISP_LD0.bin", 8192, "Varrow3ISP_LD1.bin", 8192, "Varrow3FW.bin", 0, 0, 0, 0, 32,
     0x0F300000, 14, 8192},
    // Not updatable; the first generation's files stand in where a file is named.
    {kKindNotUpdatable, -1, "ICE_ISP.bin", 4096, nullptr, 0, "Varrow1FW.bin", 0, 0, 0, 0, 0, 0, 0, 512},
};

std::mutex g_folderMutex;
std::filesystem::path g_folder;

std::string Text(unsigned id, const char* name) { return text::Load(id, name); }

}  // namespace

const UpdateKindRow& UpdateKindInfo(int kind) {
  return kKinds[(kind >= 0 && kind <= kKindNotUpdatable) ? kind : kKindNotUpdatable];
}

int GetAdapterGeneration(uint32_t productId) {
  if (productId == 0x00D4851Fu || productId == 0x00D4874Fu) return kKindSecondGen;
  if ((productId & 0xFFFFF000u) == 0x00D48000u) return kKindNotUpdatable;
  if ((productId >> 16) == 0x4001) return kKindFirstGen8K;
  if ((productId >> 16) == 0x3001 || (productId >> 16) == 0x0001) return kKindFirstGen4K;
  if (productId == 0xA2000340u) return kKindThirdGen;
  return kKindNotUpdatable;
}

std::unique_ptr<CFlash_ICE> MakeAdapterFlash(CICE* ice, int portGeneration) {
  switch (portGeneration) {
    case 0:
      return std::make_unique<CFlash_ICE_Ryxvol>(ice);
    case 1:
      return std::make_unique<CFlash_ICE_Xylvar>(ice);
    case 2:
      return std::make_unique<CFlash_ICE_Yoxmer>(ice);
    default:
      return nullptr;
  }
}

std::filesystem::path AdapterFirmwareFolder() {
  std::lock_guard lock(g_folderMutex);
  return g_folder.empty() ? os::ExecutableFolder() / "Varrow" : g_folder;
}

void SetAdapterFirmwareFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(g_folderMutex);
  g_folder = folder;
}

void ReadFwUpdateOption(int* option) {
  auto& reg = os::CurrentUserRegistry();
  const std::string key = "SOFTWARE\\Ostrel";
  if (!reg.KeyExists(key)) return;
  const auto value = reg.GetValue(key, "FWUpdateOption");
  if (!value) {
    *option = 1;
    return;
  }
  const std::string text = value->type == os::RegType::String ? value->text : std::to_string(value->number);
  *option = std::atoi(text.c_str());
}

bool CompareFirmwareImage(uint32_t productId, uint32_t version, const std::string& suffix, int mode, IFirmwareUi& ui) {
  const int P = static_cast<int>(kProgramFirmwareVersion);
  const int v = static_cast<int>(version);
  if (g_bNoFirmwarePrompt.load()) return false;
  if (version < kOldestUpdatableFirmware) {
    ui.Ask(text::FormatText(IDS_FM_UPDATE_NOT_SUPPORT_3645, "IDS_FM_UPDATE_NOT_SUPPORT_3645", P, v), Buttons::Ok,
           Icon::Warning);
    return false;
  }
  const int kind = GetAdapterGeneration(productId);
  if (productId == kProductIdNoUpdate || kind == kKindNotUpdatable) {
    if (productId == kProductIdNoUpdate && version == kProgramFirmwareVersion) return false;
    ui.Ask(text::FormatText(IDS_FM_UPDATE_NOT_SUPPORT_DEVICE, "IDS_FM_UPDATE_NOT_SUPPORT_DEVICE", P, v), Buttons::Ok,
           Icon::Warning);
    return false;
  }
  const bool unasked =
      mode == 1 || (kind == kKindSecondGen && version <= 5000) || (kind == kKindThirdGen && version <= 7918);
  if (!unasked) {
    bool update = false;
    bool noPrompt = false;
    if (mode == 2) {
      update = ui.Ask(text::FormatText(IDS_FM_UPDATE_FORCE, "IDS_FM_UPDATE_FORCE", v, P), Buttons::YesNo,
                      Icon::Warning) == Answer::Yes;
    } else if (version > kProgramFirmwareVersion) {
      update = ui.AskRestoreOlder(v, P, &noPrompt);
      g_bNoFirmwarePrompt = noPrompt;
    } else if (version < kProgramFirmwareVersion) {
      update = ui.AskYesNo(text::FormatText(IDS_FM_UPDATE_LOWER, "IDS_FM_UPDATE_LOWER", P, v), &noPrompt);
      g_bNoFirmwarePrompt = noPrompt;
    } else {
      if (suffix == kProgramFirmwareSuffix) return false;
      update = ui.AskYesNo(
          text::FormatText(IDS_FM_UPDATE_NOT_MATCH, "IDS_FM_UPDATE_NOT_MATCH", P, kProgramFirmwareSuffix, v, suffix),
          &noPrompt);
      g_bNoFirmwarePrompt = noPrompt;
    }
    if (!update) return false;
  }
  // A shipped first-generation image without its version word cannot be told apart
  // from a damaged one.
  std::ifstream in(AdapterFirmwareFolder() / "Varrow1FW.bin", std::ios::binary);
  if (in) {
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](std::size_t at) {
      return image.size() >= at + 4 ? link::proto::LoadU32(image.data() + at) : 0xFFFFFFFFu;
    };
    if (word(0xC0) == 0xDA1DEC48u && word(0xC4) == 0) {
      ui.Ask(Text(IDS_CAN_NOT_RECOGNIZE_APROM_FILE, "IDS_CAN_NOT_RECOGNIZE_APROM_FILE"), Buttons::Ok, Icon::Warning);
      return false;
    }
  }
  return true;
}

bool CheckSingleAdapter(CICE* ice, bool updated, IFirmwareUi& ui) {
  try {
    LDUsbHid ld;
    if (ld.Open(nullptr)) {
      ld.Close();
      ui.Ask(Text(IDS_UPDATE_LDROM_DETECTED_STRING, "IDS_UPDATE_LDROM_DETECTED_STRING"), Buttons::Ok, Icon::Warning);
      if (ListAdapterIds(ice).empty()) return true;
      ui.Ask(Text(IDS_ONLY_ONE_ICE, "IDS_ONLY_ONE_ICE"), Buttons::Ok, Icon::Error);
      return false;
    }
    if (updated) {
      if (ui.Ask(Text(IDS_DEVICE_TEMPORARILY_DETACHED, "IDS_DEVICE_TEMPORARILY_DETACHED"), Buttons::YesNo,
                 Icon::Warning) == Answer::Yes)
        return true;
      return ui.Ask(Text(IDS_CONFIRM_ABORT_UPDATE, "IDS_CONFIRM_ABORT_UPDATE"), Buttons::YesNo, Icon::Warning) !=
             Answer::Yes;
    }
  } catch (const CICEException&) {
  }
  return false;
}

namespace {

// Step 3 of the check: the comparison and the single-adapter conditions. An
// adapter-layer error refuses the update (with its text) rather than update blind.
bool WantUpdate(CICE* ice, int mode, IFirmwareUi& ui) {
  try {
    uint32_t productId = 0;
    char suffix[5] = {};
    const uint32_t version =
        ice->GetAdapterInfo(kProgramFirmwareVersion, &productId, nullptr, nullptr, nullptr, nullptr, nullptr, suffix);
    int option = 1;
    ReadFwUpdateOption(&option);
    if (option == 0 || !CompareFirmwareImage(productId, version, suffix, mode, ui)) return false;
    {
      LDUsbHid ld;
      if (ld.Open(nullptr)) {
        ld.Close();
        ui.Ask(Text(IDS_ONLY_ONE_ICE, "IDS_ONLY_ONE_ICE"), Buttons::Ok, Icon::Error);
        return false;
      }
    }
    const auto ids = ListAdapterIds(ice);
    if (ids.size() >= 2) {
      ui.Ask(Text(IDS_ONLY_ONE_ICE, "IDS_ONLY_ONE_ICE"), Buttons::Ok, Icon::Error);
      return false;
    }
    if (GetAdapterGeneration(productId) == kKindFirstGen8K && (ice->GetAdapterInputs() & 2) == 0) {
      ui.Ask(Text(IDS_FM_UPDATE_MBED_MODE_WARNING, "IDS_FM_UPDATE_MBED_MODE_WARNING"), Buttons::Ok, Icon::Error);
      return false;
    }
    return true;
  } catch (const CICEException& e) {
    ui.Ask(e.GetText(), Buttons::Ok, Icon::Error);
    return false;
  }
}

}  // namespace

bool CheckAdapterFirmware(CICE* ice, const char* imagePath, int mode, IFirmwareUi& ui) {
  // Two update passes at most: an image that does not bring the adapter to the
  // program's version would otherwise be written again and again.
  constexpr int kMaxPasses = 2;
  bool updated = false;
  for (int pass = 0;; ++pass) {
    bool want = false;
    if (ice->IsOpen()) {
      want = WantUpdate(ice, mode, ui);
    } else {
      want = CheckSingleAdapter(ice, updated, ui);
    }
    if (!want) return updated;
    if (pass == kMaxPasses) {
      ui.Ask(Text(IDS_CAN_NOT_RECOGNIZE_APROM_FILE, "IDS_CAN_NOT_RECOGNIZE_APROM_FILE"), Buttons::Ok, Icon::Warning);
      return updated;
    }
    try {
      ice->Close();
      ui.RunUpdate(imagePath ? imagePath : "");
      ice->Open(0);
      updated = true;
      if (ice->IsOpen() && mode != 0) {
        ice->GetAdapterInfo(kProgramFirmwareVersion);
        return true;
      }
    } catch (const CICEException&) {
      updated = true;
    }
  }
}

bool IsAdapterOfflineReady(CICE* ice) {
  try {
    const int gen = ice->Get_PortState();
    auto flash = MakeAdapterFlash(ice, gen);
    if (!flash) return false;
    drivers::AdapterPartDescription d;
    if (!flash->DescribePart(&d)) return false;
    switch (gen) {
      case 2: {
        if (flash->ReadWordValue(0x0F300034u) != 0xFFFFFF00u) return false;
        const uint32_t D = flash->ReadWordValue(0x0F300004u);
        const uint32_t S = d.totalFlashSize, A = d.appAreaSize;
        return A <= S && A > D && A - D >= 0x28000u;
      }
      case 1:
        return (d.config0 & 2) == 0 && d.appFlashSize >= 0x14000u;
      case 0: {
        if ((d.config0 & 2) != 0 || d.dataFlashSize < 0x2400u) return false;
        uint32_t w[5];
        const uint32_t at[5] = {0x100000, 0x100004, 0x100010, 0x1000C0, 0x1000C4};
        for (int i = 0; i < 5; ++i) w[i] = flash->ReadWordValue(at[i]);
        const bool idOk = w[2] != 0 && w[2] != 0xFFFFFFFFu;
        if (d.deviceId == 0x2480)
          return w[0] == 0x200011C0u && w[1] == 0xDD && idOk && w[3] == 0x5AA50030u && w[4] == 0x4445424Du;
        return w[0] == 0x20000C88u && w[1] == 0xD9 && idOk && w[3] == 0x5AA50020u;
      }
      default:
        return false;
    }
  } catch (const CICEException&) {
    return false;
  }
}

bool CheckOfflineDownloadConfig(CICE* ice, IFirmwareUi& ui) {
  try {
    if (!ice->IsOpen()) return false;
    if (!IsAdapterOfflineReady(ice)) {
      const Answer answer =
          ui.Ask(Text(IDS_FM_UPDATE_CONFIG_FOR_OFFLINE_DOWNLOAD, "IDS_FM_UPDATE_CONFIG_FOR_OFFLINE_DOWNLOAD"),
                 Buttons::YesNo, Icon::Warning);
      if (answer != Answer::Yes) return false;
      CheckAdapterFirmware(ice, nullptr, 1, ui);
    }
    return ice->IsOpen() && IsAdapterOfflineReady(ice);
  } catch (const CICEException&) {
    return false;
  }
}

}  // namespace quillon::flows
