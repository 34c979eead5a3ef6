// The daemon protocol: requests, answers and the records they carry.
#pragma once

#include "loxo/proto/account.hpp"
#include "loxo/proto/json.hpp"
#include "loxo/proto/request.hpp"
#include "loxo/proto/response.hpp"
#include "loxo/proto/settings.hpp"
