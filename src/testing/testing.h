// Shared helpers for the tests of every area.
#pragma once
