// The public surface of the acquisition core. The adapter links
// (link.hpp, mock.hpp) stay outside it so nothing else depends on the
// serial layer.
#pragma once

#include "capture.hpp"
#include "json.hpp"
#include "json_value.hpp"
#include "number.hpp"
#include "pid.hpp"
#include "profile.hpp"
#include "profile_record.hpp"
#include "registry.hpp"
#include "scheduler.hpp"
#include "store.hpp"
