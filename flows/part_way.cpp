/*
 * Words what a chip holds after a failed program run. ChipAfterFailedProgram picks the clause for
 * the phase reached, and Sentence capitalizes it before the full stop is added.
 */
#include "flows/part_way.hpp"

#include <cctype>

namespace quillon::flows {

std::string HoldsPartClause(const ImageHolderWords& holder) {
  return holder.words + (holder.several ? " hold part of their images only" : " holds part of the image only");
}

std::string PartlyErasedClause(const ImageHolderWords& holder) {
  return holder.words + (holder.several ? " are" : " is") + " partly erased";
}

std::string NotVerifiedClause(const ImageHolderWords& holder) {
  return holder.several ? "the images were programmed but not verified" : "the image was programmed but not verified";
}

std::string Sentence(std::string text) {
  // The cast to unsigned char comes first because std::toupper is undefined for negative values,
  // which a plain char can hold.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::string ChipAfterFailedProgram(RunPhase phase, const ImageHolderWords& holder) {
  switch (phase) {
    case RunPhase::kVerify:
      return Sentence(NotVerifiedClause(holder)) + ".";
    case RunPhase::kProgram:
      return Sentence(HoldsPartClause(holder)) + ".";
    case RunPhase::kErase:
      return Sentence(PartlyErasedClause(holder)) + ".";
    case RunPhase::kNone:
      // Leads to the sentence for an untouched chip below the switch.
      break;
  }
  return "Nothing was erased yet: the chip is unchanged.";
}

}  // namespace quillon::flows
