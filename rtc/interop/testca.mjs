// Makes a throw-away test CA and server certificates with the openssl command line.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

function ossl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

// Returns { dir, ca, certs: { name: { key, cert } } } for each name -> subjectAltName text.
export function makeTestCa(sans) {
  const dir = mkdtempSync(join(tmpdir(), 'ivra-rtc-ca-'));
  ossl(['ecparam', '-name', 'prime256v1', '-genkey', '-noout', '-out', 'ca.key'], dir);
  ossl(['req', '-x509', '-new', '-key', 'ca.key', '-subj', '/CN=Ivra rtc test CA', '-days', '2',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
    '-out', 'ca.pem'], dir);
  const certs = {};
  for (const [name, san] of Object.entries(sans)) {
    ossl(['ecparam', '-name', 'prime256v1', '-genkey', '-noout', '-out', `${name}.key`], dir);
    ossl(['req', '-new', '-key', `${name}.key`, '-subj', `/CN=${name}`, '-out', `${name}.csr`], dir);
    writeFileSync(join(dir, `${name}.ext`), `subjectAltName=${san}\nextendedKeyUsage=serverAuth\n`);
    ossl(['x509', '-req', '-in', `${name}.csr`, '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
      '-days', '2', '-extfile', `${name}.ext`, '-out', `${name}.pem`], dir);
    certs[name] = { key: join(dir, `${name}.key`), cert: join(dir, `${name}.pem`) };
  }
  return { dir, ca: join(dir, 'ca.pem'), certs };
}
