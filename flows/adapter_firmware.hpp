#pragma once
// The adapter firmware check and update, with no window: which adapters can be
// updated and from which files (one table), the comparison with the firmware this
// program carries, the offline-download readiness, and the update steps that the
// update dialog's worker runs. Questions and boxes reach the user through
// IFirmwareUi (the family dialog) and IUpdateEvents (the update dialog).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/flash_ice.hpp"
#include "flows/flow_events.hpp"
#include "link/cice.hpp"

namespace quillon::flows {

inline constexpr uint32_t kProgramFirmwareVersion = 8062;
inline constexpr const char* kProgramFirmwareSuffix = "r";
inline constexpr uint32_t kOldestUpdatableFirmware = 3645;
inline constexpr uint32_t kMaxFirmwareImage = 1024 * 1024;
inline constexpr uint32_t kProductIdNoUpdate = 0x00550501u;  // compared apart: never updated

// Update kinds (GetAdapterGeneration).
enum UpdateKind : int {
  kKindFirstGen4K = 0,
  kKindFirstGen8K = 1,
  kKindSecondGen = 2,
  kKindThirdGen = 3,
  kKindNotUpdatable = 4,
};

// One row per update kind: the adapter microcontroller's flash driver (by its port
// generation), the image files and the boot-loader areas.
struct UpdateKindRow {
  int kind;
  int portGeneration;  // CFlash_ICE generation: 0 Ryxvol, 1 Xylvar, 2 Yoxmer
  const char* loaderFile;
  uint32_t loaderLimit;
  const char* secondLoaderFile;  // null: none
  uint32_t secondLoaderLimit;
  const char* firmwareFile;
  // Boot-loader areas; size 0: taken from the part description.
  uint32_t loaderBase, loaderSize;
  uint32_t secondBase, secondSize;
  uint32_t idOffset;     // the adapter id word inside the first boot loader
  uint32_t configBase;   // boot configuration words
  uint32_t configWords;  // words of the boot configuration kept by a rewrite
  uint32_t configAlign;  // the firmware size in configuration word 1 is rounded up to this
};
const UpdateKindRow& UpdateKindInfo(int kind);
int GetAdapterGeneration(uint32_t productId);
// The adapter-MCU flash driver of a port generation (0-2).
std::unique_ptr<CFlash_ICE> MakeAdapterFlash(CICE* ice, int portGeneration);

// The folder "Varrow" next to the program; tests point it elsewhere (empty: back to
// the default).
std::filesystem::path AdapterFirmwareFolder();
void SetAdapterFirmwareFolder(const std::filesystem::path& folder);

// Set from the prompts' "do not show again" box: no comparison until restart.
extern std::atomic<bool> g_bNoFirmwarePrompt;

// What the checks ask of the window that runs them.
class IFirmwareUi {
 public:
  virtual ~IFirmwareUi() = default;
  // A message box; blocks until answered. A Yes/No question never defaults to Yes.
  virtual Answer Ask(const std::string& text, Buttons buttons, Icon icon) = 0;
  // The Yes/No message dialog with its "do not show again" box; true on Yes.
  virtual bool AskYesNo(const std::string& text, bool* noPrompt) = 0;
  // The dialog about adapter firmware newer than the program's; true on Yes.
  virtual bool AskRestoreOlder(int adapterVersion, int programVersion, bool* noPrompt) = 0;
  // Runs the update dialog modally ("" = the shipped firmware file).
  virtual void RunUpdate(const std::string& imagePath) = 0;
};

// Mode 0: compare and ask; 1: update without asking; 2: a user-chosen image, ask.
bool CompareFirmwareImage(uint32_t productId, uint32_t version, const std::string& suffix, int mode, IFirmwareUi& ui);
// The decision when no adapter answers in normal mode.
bool CheckSingleAdapter(CICE* ice, bool updated, IFirmwareUi& ui);
// The check and, when wanted, the update; true when an update dialog ran. Never throws.
bool CheckAdapterFirmware(CICE* ice, const char* imagePath, int mode, IFirmwareUi& ui);
bool CheckOfflineDownloadConfig(CICE* ice, IFirmwareUi& ui);
bool IsAdapterOfflineReady(CICE* ice);
// "FWUpdateOption" into *option (which the caller presets to 1).
void ReadFwUpdateOption(int* option);

// ---------------------------------------------------------------- the update

// What the update reports to its dialog.
class IUpdateEvents {
 public:
  virtual ~IUpdateEvents() = default;
  virtual void Status(const std::string& text) = 0;
  // VerifyPercent or UpdatePercent with a percentage.
  virtual void Progress(ProgressEvent event, int percent) = 0;
  // A box the user acknowledges (blocking).
  virtual void Box(const std::string& text, Icon icon) = 0;
  // False once the update's worker state is no longer current.
  virtual bool Running() { return true; }
};

struct UpdateOptions {
  std::filesystem::path folder;  // empty: AdapterFirmwareFolder()
  std::string imagePath;         // the user's firmware image; empty: the kind's file
  std::chrono::milliseconds waitLimit{60000};
  std::chrono::milliseconds pollStep{100};
  std::chrono::milliseconds settle{1000};  // pause after the adapter leaves the bus
};

// Boot-loader and firmware images of one kind, checked before anything is erased.
struct UpdateImages {
  std::vector<uint8_t> loader, secondLoader, firmware;
};
// Loads the wanted parts; throws CICEException with the update's own message (the
// loader's or the firmware's "Can not load ..." or "... too large" text) when a
// file is missing, too large or not an approved image.
void LoadUpdateImages(const UpdateOptions& options, int kind, UpdateImages& out, bool loader, bool firmware,
                      bool second);

// Boot configuration word at the kind's address: value 1 boots the boot loader.
void WriteAdapterBootConfig(CFlash_ICE& flash, int value, int kind);

class FirmwareUpdater {
 public:
  enum class State { RebootToBootloader, Update, Done };
  FirmwareUpdater(IUpdateEvents& events, UpdateOptions options);

  // Runs the states to the end; an adapter-layer error is shown in an error box.
  // True when the update finished.
  bool Run();
  State StateRebootToBootloader();
  State StateUpdate();

  struct WriteResult {
    uint8_t loaderVersion = 0;
    bool configRewritten = false;
    int kind = kKindNotUpdatable;
  };
  WriteResult WriteFirmware(int base, int span);

  bool VerifyBootLoader(CFlash_ICE& flash, int kind, UpdateImages& images, uint32_t* idWord);
  void EraseBootLoader(CFlash_ICE& flash, int base, int span, int kind);
  void WriteBootLoader(CICE& ice, CFlash_ICE& flash, int base, int span, const UpdateImages& images, uint32_t idWord,
                       int kind);

 private:
  struct Area {
    uint32_t base, size;
  };
  std::vector<Area> LoaderAreas(CFlash_ICE& flash, int kind);
  void WaitFor(const std::function<bool()>& ready, unsigned errorId, const char* errorName,
               const std::string& more = {});
  void Pause(std::chrono::milliseconds d);
  void RewriteBootLoader(CICE& ice, int kind, int base, uint32_t idWord);

  IUpdateEvents& events_;
  UpdateOptions options_;
};

// A fresh adapter id of the form 0x7788xxxx from the OS random source, different
// from every id in taken.
uint32_t NewAdapterId(const std::vector<uint32_t>& taken);

}  // namespace quillon::flows
