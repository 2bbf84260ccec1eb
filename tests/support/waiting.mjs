// Waiting in the pages' end-to-end tests: for a condition, never for a fixed time.

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The first truthy value `check` gives. Deadlines are a loaded 2-core machine's: the conditions
// usually hold within a second. A check that throws is tried again; its error is the last one
// reported when time runs out.
export async function until(what, check, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(100);
  }
  throw new Error(
    `timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`,
  );
}
