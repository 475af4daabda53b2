// Members of a JSON body read as numbers or texts. String() and Number() of an object run the
// object's own conversions ({"toString":1} makes them throw), so only JSON's scalars pass.
export const scalar = (v) => (v !== null && (typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean') ? v : undefined);
