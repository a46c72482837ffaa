#include "flows/offline_keys.hpp"

namespace quillon::flows {

namespace {

constexpr AdapterPublicKey kKeys[] = {
    {1, "4C2108BA4550142D49CE34C419063CD2A8ED6B7C3BC874BA25E535148880AA90",
     "22D37E352861CD37FA0AA28C0F71587DF1D20B8B0C88A602291D9173F34CC41E"},
    {2, "5B869F912E075C0B66EC1EC68738E4BCBE394F43B9469A50B87BFD0C0F9EFFB6",
     "52D92EB8004031C884F51A7CA6C6431E030710BFDD8B6EE3D1D9ED880DBD6034"},
};

}  // namespace

const AdapterPublicKey* AdapterPublicKeyFor(int generation) {
  for (const auto& k : kKeys)
    if (k.generation == generation) return &k;
  return nullptr;
}

}  // namespace quillon::flows
