#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"
#include "flows/families/uzvarn_offline.hpp"

namespace quillon::families {

void CDialog_Uzvarn::FillOfflineJob(flows::FamilyJob& job) const {
  flows::UzvarnOfflineChoice choice;
  choice.vexlin = VexlinKind();
  if (m_multiBinary) choice.multiBinary = MultiBinaryEntries();
  choice.spiCommands = m_spiCommands;
  choice.spiKey0 = m_spiKey0;
  choice.spiKey1 = m_spiKey1;
  choice.spiCapable = flows::OfflineSpiCapable(m_adapter);
  choice.kpromProtection = m_kpromProtection;
  choice.kpromKey = m_kpromKey;
  choice.kpromLimits = {m_kpromKeyErrorLimit, m_kpromPowerOnLimit};
  job.offline.family = std::move(choice);
}

}  // namespace quillon::families
